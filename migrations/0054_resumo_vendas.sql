-- The sales lines summed per month and per what the line reports group by (article, reference, description,
-- VAT rate and exemption reason), so that a report over a year with no filter reads about ten thousand rows a
-- month instead of every line. They are kept by the triggers below in the transaction that writes a line,
-- annuls, changes or removes a document, whatever program writes to the file, and hold exactly what the
-- sales reports count: lines of invoice-receipts, invoices, debit and credit notes not annulled, each amount
-- and quantity signed (a credit note subtracts). Only documents dated as a date of that month ("YYYY-MM-DD",
-- day 01 to 31) are summed: the reports read any other date from the lines.
--
-- `artigo` is the line's article or 0 for a line without one; `sem_motivo` is 1 when the line has no
-- exemption reason (`motivo` is then empty). `linhas` counts the lines summed, so that a group whose every
-- document was annulled is left out, as a grouping of the lines would leave it.
CREATE TABLE vendas_resumo_mes (
    mes TEXT NOT NULL,
    artigo INTEGER NOT NULL,
    referencia TEXT NOT NULL,
    descricao TEXT NOT NULL,
    taxa_iva_pct REAL NOT NULL,
    motivo TEXT NOT NULL,
    sem_motivo INTEGER NOT NULL,
    linhas INTEGER NOT NULL DEFAULT 0,
    quantidade REAL NOT NULL DEFAULT 0,
    valor_liquido INTEGER NOT NULL DEFAULT 0,
    valor_iva INTEGER NOT NULL DEFAULT 0,
    total INTEGER NOT NULL DEFAULT 0,
    lucro INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
) WITHOUT ROWID;

-- The lines that exist already.
INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                               quantidade, valor_liquido, valor_iva, total, lucro)
SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
       IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
       COUNT(*), TOTAL(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido),
       SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER)))
  FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
 WHERE 1 = 1 AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
   AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
   AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
 GROUP BY 1, 2, 3, 4, 5, 6, 7
ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
              valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
              total = total + excluded.total, lucro = lucro + excluded.lucro;

-- A line written, changed or taken away: what it added is taken away before, and added as it is now after.
CREATE TRIGGER trg_vendas_resumo_linha_ins
AFTER INSERT ON documento_linhas
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           1,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.id = NEW.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;

CREATE TRIGGER trg_vendas_resumo_linha_upd_antes
BEFORE UPDATE OF documento_id, artigo_id, referencia, descricao, quantidade, taxa_iva_pct, motivo_isencao,
    valor_liquido, valor_iva, total, custo ON documento_linhas
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           -1,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.id = OLD.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;

CREATE TRIGGER trg_vendas_resumo_linha_upd_depois
AFTER UPDATE OF documento_id, artigo_id, referencia, descricao, quantidade, taxa_iva_pct, motivo_isencao,
    valor_liquido, valor_iva, total, custo ON documento_linhas
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           1,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total,
           CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.id = NEW.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;

CREATE TRIGGER trg_vendas_resumo_linha_del
BEFORE DELETE ON documento_linhas
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           -1,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total,
           -CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.id = OLD.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;

-- A document annulled, retyped or redated: its lines are taken away as it counted before and added as it
-- counts now. One removed takes its lines away before they go with it.
CREATE TRIGGER trg_vendas_resumo_doc_upd_antes
BEFORE UPDATE OF estado, tipo_codigo, data_emissao ON documentos
WHEN OLD.estado IS NOT NEW.estado OR OLD.tipo_codigo IS NOT NEW.tipo_codigo
  OR OLD.data_emissao IS NOT NEW.data_emissao
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           -COUNT(*), -TOTAL(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER)))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.documento_id = OLD.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
     GROUP BY 1, 2, 3, 4, 5, 6, 7
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;

CREATE TRIGGER trg_vendas_resumo_doc_upd_depois
AFTER UPDATE OF estado, tipo_codigo, data_emissao ON documentos
WHEN OLD.estado IS NOT NEW.estado OR OLD.tipo_codigo IS NOT NEW.tipo_codigo
  OR OLD.data_emissao IS NOT NEW.data_emissao
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           COUNT(*), TOTAL(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER)))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.documento_id = NEW.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
     GROUP BY 1, 2, 3, 4, 5, 6, 7
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;

-- A document written after its lines (a copy from another file may write them first): the lines it has.
CREATE TRIGGER trg_vendas_resumo_doc_ins
AFTER INSERT ON documentos
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           COUNT(*), TOTAL(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total),
           SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER)))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.documento_id = NEW.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
     GROUP BY 1, 2, 3, 4, 5, 6, 7
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;

CREATE TRIGGER trg_vendas_resumo_doc_del
BEFORE DELETE ON documentos
BEGIN
    INSERT INTO vendas_resumo_mes (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo, linhas,
                                   quantidade, valor_liquido, valor_iva, total, lucro)
    SELECT substr(d.data_emissao, 1, 7), IFNULL(l.artigo_id, 0), l.referencia, l.descricao, l.taxa_iva_pct,
           IFNULL(l.motivo_isencao, ''), l.motivo_isencao IS NULL,
           -COUNT(*), -TOTAL(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.quantidade),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_liquido),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.valor_iva),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END * l.total),
           -SUM(CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END
               * (l.valor_liquido - CAST(ROUND(l.custo * l.quantidade) AS INTEGER)))
      FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
     WHERE l.documento_id = OLD.id AND d.tipo_codigo IN ('FR', 'FT', 'ND', 'NC') AND d.estado <> 'A'
       AND d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
       AND substr(d.data_emissao, 9, 2) BETWEEN '01' AND '31'
     GROUP BY 1, 2, 3, 4, 5, 6, 7
    ON CONFLICT (mes, artigo, referencia, descricao, taxa_iva_pct, motivo, sem_motivo)
    DO UPDATE SET linhas = linhas + excluded.linhas, quantidade = quantidade + excluded.quantidade,
                  valor_liquido = valor_liquido + excluded.valor_liquido,
                  valor_iva = valor_iva + excluded.valor_iva,
                  total = total + excluded.total, lucro = lucro + excluded.lucro;
END;
