-- The lines of each document summed per VAT rate and exemption reason, so that the sales reports grouped by
-- document or by day and rate read one row per document instead of one per line. It holds every document's
-- lines unsigned, whatever the document's type or state: the reports join the document and apply the sales
-- predicate and the sign of a credit note as they do to the lines, so an annulment, a retyped or redated
-- document changes nothing here. The triggers below keep it in the transaction that writes, changes or removes
-- a line (a document removed takes its lines with it), whatever program writes to the file.
--
-- `sem_motivo` is 1 when the lines have no exemption reason (`motivo` is then empty). `linhas` counts the lines
-- summed: a row whose lines were all removed stays with 0 and is left out by its readers.
CREATE TABLE documento_resumo_iva (
    documento_id INTEGER NOT NULL,
    taxa_iva_pct REAL NOT NULL,
    motivo TEXT NOT NULL,
    sem_motivo INTEGER NOT NULL,
    linhas INTEGER NOT NULL DEFAULT 0,
    quantidade REAL NOT NULL DEFAULT 0,
    valor_liquido INTEGER NOT NULL DEFAULT 0,
    valor_iva INTEGER NOT NULL DEFAULT 0,
    total INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (documento_id, taxa_iva_pct, motivo, sem_motivo)
) WITHOUT ROWID;

-- The lines that exist already.
INSERT INTO documento_resumo_iva (documento_id, taxa_iva_pct, motivo, sem_motivo, linhas, quantidade,
                                  valor_liquido, valor_iva, total)
SELECT documento_id, taxa_iva_pct, IFNULL(motivo_isencao, ''), motivo_isencao IS NULL,
       COUNT(*), TOTAL(quantidade), SUM(valor_liquido), SUM(valor_iva), SUM(total)
  FROM documento_linhas
 GROUP BY 1, 2, 3, 4;

-- A line written, changed or taken away: what it added is taken away, and what it adds now is added.
CREATE TRIGGER trg_resumo_iva_linha_ins
AFTER INSERT ON documento_linhas
BEGIN
    INSERT INTO documento_resumo_iva (documento_id, taxa_iva_pct, motivo, sem_motivo, linhas, quantidade,
                                      valor_liquido, valor_iva, total)
    VALUES (NEW.documento_id, NEW.taxa_iva_pct, IFNULL(NEW.motivo_isencao, ''), NEW.motivo_isencao IS NULL,
            1, NEW.quantidade, NEW.valor_liquido, NEW.valor_iva, NEW.total)
    ON CONFLICT (documento_id, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + 1, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total;
END;

CREATE TRIGGER trg_resumo_iva_linha_upd
AFTER UPDATE OF documento_id, taxa_iva_pct, motivo_isencao, quantidade, valor_liquido, valor_iva, total
ON documento_linhas
BEGIN
    INSERT INTO documento_resumo_iva (documento_id, taxa_iva_pct, motivo, sem_motivo, linhas, quantidade,
                                      valor_liquido, valor_iva, total)
    VALUES (OLD.documento_id, OLD.taxa_iva_pct, IFNULL(OLD.motivo_isencao, ''), OLD.motivo_isencao IS NULL,
            -1, -OLD.quantidade, -OLD.valor_liquido, -OLD.valor_iva, -OLD.total)
    ON CONFLICT (documento_id, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas - 1, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total;
    INSERT INTO documento_resumo_iva (documento_id, taxa_iva_pct, motivo, sem_motivo, linhas, quantidade,
                                      valor_liquido, valor_iva, total)
    VALUES (NEW.documento_id, NEW.taxa_iva_pct, IFNULL(NEW.motivo_isencao, ''), NEW.motivo_isencao IS NULL,
            1, NEW.quantidade, NEW.valor_liquido, NEW.valor_iva, NEW.total)
    ON CONFLICT (documento_id, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + 1, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total;
END;

CREATE TRIGGER trg_resumo_iva_linha_del
AFTER DELETE ON documento_linhas
BEGIN
    INSERT INTO documento_resumo_iva (documento_id, taxa_iva_pct, motivo, sem_motivo, linhas, quantidade,
                                      valor_liquido, valor_iva, total)
    VALUES (OLD.documento_id, OLD.taxa_iva_pct, IFNULL(OLD.motivo_isencao, ''), OLD.motivo_isencao IS NULL,
            -1, -OLD.quantidade, -OLD.valor_liquido, -OLD.valor_iva, -OLD.total)
    ON CONFLICT (documento_id, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas - 1, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total;
END;
