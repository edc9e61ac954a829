-- The running totals of each cash session, so that the till's summary, asked after every sale, reads a few
-- rows instead of grouping the whole session again. They are kept by the triggers below in the transaction
-- that writes a document, its lines or its payments, or annuls it, whatever program writes to the file, and
-- hold exactly what the summary counts: documents in the session still valid (estado 'N'); the count and
-- total of invoice-receipts and receipts; payments per mode and per foreign currency; the lines of
-- invoice-receipts per article. The Z close counts the session again in full and compares.

CREATE TABLE caixa_totais (
    sessao_id INTEGER PRIMARY KEY,
    documentos INTEGER NOT NULL DEFAULT 0,
    total_vendido INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE caixa_totais_modo (
    sessao_id INTEGER NOT NULL,
    modo_codigo TEXT NOT NULL,
    total INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (sessao_id, modo_codigo)
) WITHOUT ROWID;

-- `pagamentos` and `linhas` count what is summed, so that a currency or an article whose every document was
-- annulled is left out, as a grouping of the session would leave it.
CREATE TABLE caixa_totais_moeda (
    sessao_id INTEGER NOT NULL,
    moeda TEXT NOT NULL,
    pagamentos INTEGER NOT NULL DEFAULT 0,
    valor INTEGER NOT NULL DEFAULT 0,
    kz REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (sessao_id, moeda)
) WITHOUT ROWID;

CREATE TABLE caixa_totais_artigo (
    sessao_id INTEGER NOT NULL,
    referencia TEXT NOT NULL,
    descricao TEXT NOT NULL,
    linhas INTEGER NOT NULL DEFAULT 0,
    quantidade REAL NOT NULL DEFAULT 0,
    total INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (sessao_id, referencia, descricao)
) WITHOUT ROWID;

-- The sessions that exist already.
INSERT INTO caixa_totais (sessao_id, documentos, total_vendido)
SELECT caixa_sessao_id, COUNT(*), COALESCE(SUM(total), 0) FROM documentos
 WHERE caixa_sessao_id IS NOT NULL AND estado = 'N' AND tipo_codigo IN ('FR', 'RC')
 GROUP BY caixa_sessao_id;

INSERT INTO caixa_totais_modo (sessao_id, modo_codigo, total)
SELECT d.caixa_sessao_id, p.modo_codigo, COALESCE(SUM(p.valor), 0)
  FROM documento_pagamentos p JOIN documentos d ON d.id = p.documento_id
 WHERE d.caixa_sessao_id IS NOT NULL AND d.estado = 'N'
 GROUP BY d.caixa_sessao_id, p.modo_codigo;

INSERT INTO caixa_totais_moeda (sessao_id, moeda, pagamentos, valor, kz)
SELECT d.caixa_sessao_id, p.moeda, COUNT(*), COALESCE(SUM(p.valor_moeda), 0), TOTAL(ROUND(p.valor_moeda * p.cambio))
  FROM documento_pagamentos p JOIN documentos d ON d.id = p.documento_id
 WHERE d.caixa_sessao_id IS NOT NULL AND d.estado = 'N' AND p.moeda IS NOT NULL
 GROUP BY d.caixa_sessao_id, p.moeda;

INSERT INTO caixa_totais_artigo (sessao_id, referencia, descricao, linhas, quantidade, total)
SELECT d.caixa_sessao_id, l.referencia, l.descricao, COUNT(*), TOTAL(l.quantidade), COALESCE(SUM(l.total), 0)
  FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
 WHERE d.caixa_sessao_id IS NOT NULL AND d.estado = 'N' AND d.tipo_codigo = 'FR'
 GROUP BY d.caixa_sessao_id, l.referencia, l.descricao;

-- A document written: its own count and total (its lines and payments come after it).
CREATE TRIGGER trg_caixa_totais_doc_ins
AFTER INSERT ON documentos
WHEN NEW.caixa_sessao_id IS NOT NULL AND NEW.estado = 'N' AND NEW.tipo_codigo IN ('FR', 'RC')
BEGIN
    INSERT INTO caixa_totais (sessao_id, documentos, total_vendido) VALUES (NEW.caixa_sessao_id, 1, NEW.total)
    ON CONFLICT (sessao_id) DO UPDATE SET documentos = documentos + 1,
                                          total_vendido = total_vendido + excluded.total_vendido;
END;

-- A document that stops counting as it was (annulled, moved, changed): everything it added is taken away...
CREATE TRIGGER trg_caixa_totais_doc_sai
AFTER UPDATE OF estado, caixa_sessao_id, tipo_codigo, total ON documentos
WHEN OLD.caixa_sessao_id IS NOT NULL AND OLD.estado = 'N'
 AND (NEW.estado IS NOT OLD.estado OR NEW.caixa_sessao_id IS NOT OLD.caixa_sessao_id
      OR NEW.tipo_codigo IS NOT OLD.tipo_codigo OR NEW.total IS NOT OLD.total)
BEGIN
    UPDATE caixa_totais SET documentos = documentos - 1, total_vendido = total_vendido - OLD.total
     WHERE sessao_id = OLD.caixa_sessao_id AND OLD.tipo_codigo IN ('FR', 'RC');
    UPDATE caixa_totais_modo
       SET total = total - (SELECT COALESCE(SUM(p.valor), 0) FROM documento_pagamentos p
                             WHERE p.documento_id = OLD.id AND p.modo_codigo = caixa_totais_modo.modo_codigo)
     WHERE sessao_id = OLD.caixa_sessao_id
       AND modo_codigo IN (SELECT modo_codigo FROM documento_pagamentos WHERE documento_id = OLD.id);
    UPDATE caixa_totais_moeda
       SET pagamentos = pagamentos - (SELECT COUNT(*) FROM documento_pagamentos p
                                       WHERE p.documento_id = OLD.id AND p.moeda = caixa_totais_moeda.moeda),
           valor = valor - (SELECT COALESCE(SUM(p.valor_moeda), 0) FROM documento_pagamentos p
                             WHERE p.documento_id = OLD.id AND p.moeda = caixa_totais_moeda.moeda),
           kz = kz - (SELECT TOTAL(ROUND(p.valor_moeda * p.cambio)) FROM documento_pagamentos p
                       WHERE p.documento_id = OLD.id AND p.moeda = caixa_totais_moeda.moeda)
     WHERE sessao_id = OLD.caixa_sessao_id
       AND moeda IN (SELECT moeda FROM documento_pagamentos WHERE documento_id = OLD.id);
    UPDATE caixa_totais_artigo
       SET linhas = linhas - (SELECT COUNT(*) FROM documento_linhas l WHERE l.documento_id = OLD.id
                                 AND l.referencia = caixa_totais_artigo.referencia
                                 AND l.descricao = caixa_totais_artigo.descricao),
           quantidade = quantidade - (SELECT TOTAL(l.quantidade) FROM documento_linhas l
                                       WHERE l.documento_id = OLD.id
                                         AND l.referencia = caixa_totais_artigo.referencia
                                         AND l.descricao = caixa_totais_artigo.descricao),
           total = total - (SELECT COALESCE(SUM(l.total), 0) FROM documento_linhas l
                             WHERE l.documento_id = OLD.id AND l.referencia = caixa_totais_artigo.referencia
                               AND l.descricao = caixa_totais_artigo.descricao)
     WHERE OLD.tipo_codigo = 'FR' AND sessao_id = OLD.caixa_sessao_id
       AND (referencia, descricao) IN (SELECT referencia, descricao FROM documento_linhas
                                        WHERE documento_id = OLD.id);
END;

-- ...and added again as it counts now.
CREATE TRIGGER trg_caixa_totais_doc_entra
AFTER UPDATE OF estado, caixa_sessao_id, tipo_codigo, total ON documentos
WHEN NEW.caixa_sessao_id IS NOT NULL AND NEW.estado = 'N'
 AND (NEW.estado IS NOT OLD.estado OR NEW.caixa_sessao_id IS NOT OLD.caixa_sessao_id
      OR NEW.tipo_codigo IS NOT OLD.tipo_codigo OR NEW.total IS NOT OLD.total)
BEGIN
    INSERT INTO caixa_totais (sessao_id, documentos, total_vendido)
    SELECT NEW.caixa_sessao_id, 1, NEW.total WHERE NEW.tipo_codigo IN ('FR', 'RC')
    ON CONFLICT (sessao_id) DO UPDATE SET documentos = documentos + 1,
                                          total_vendido = total_vendido + excluded.total_vendido;
    INSERT INTO caixa_totais_modo (sessao_id, modo_codigo, total)
    SELECT NEW.caixa_sessao_id, modo_codigo, SUM(valor) FROM documento_pagamentos WHERE documento_id = NEW.id
     GROUP BY modo_codigo
    ON CONFLICT (sessao_id, modo_codigo) DO UPDATE SET total = total + excluded.total;
    INSERT INTO caixa_totais_moeda (sessao_id, moeda, pagamentos, valor, kz)
    SELECT NEW.caixa_sessao_id, moeda, COUNT(*), COALESCE(SUM(valor_moeda), 0), TOTAL(ROUND(valor_moeda * cambio))
      FROM documento_pagamentos WHERE documento_id = NEW.id AND moeda IS NOT NULL GROUP BY moeda
    ON CONFLICT (sessao_id, moeda) DO UPDATE SET pagamentos = pagamentos + excluded.pagamentos,
                                                 valor = valor + excluded.valor, kz = kz + excluded.kz;
    INSERT INTO caixa_totais_artigo (sessao_id, referencia, descricao, linhas, quantidade, total)
    SELECT NEW.caixa_sessao_id, referencia, descricao, COUNT(*), TOTAL(quantidade), COALESCE(SUM(total), 0)
      FROM documento_linhas WHERE documento_id = NEW.id AND NEW.tipo_codigo = 'FR' GROUP BY referencia, descricao
    ON CONFLICT (sessao_id, referencia, descricao) DO UPDATE SET linhas = linhas + excluded.linhas,
                                                                quantidade = quantidade + excluded.quantidade,
                                                                total = total + excluded.total;
END;

-- A document removed (only one never signed can be): before its lines and payments go with it.
CREATE TRIGGER trg_caixa_totais_doc_del
BEFORE DELETE ON documentos
WHEN OLD.caixa_sessao_id IS NOT NULL AND OLD.estado = 'N'
BEGIN
    UPDATE caixa_totais SET documentos = documentos - 1, total_vendido = total_vendido - OLD.total
     WHERE sessao_id = OLD.caixa_sessao_id AND OLD.tipo_codigo IN ('FR', 'RC');
    UPDATE caixa_totais_modo
       SET total = total - (SELECT COALESCE(SUM(p.valor), 0) FROM documento_pagamentos p
                             WHERE p.documento_id = OLD.id AND p.modo_codigo = caixa_totais_modo.modo_codigo)
     WHERE sessao_id = OLD.caixa_sessao_id
       AND modo_codigo IN (SELECT modo_codigo FROM documento_pagamentos WHERE documento_id = OLD.id);
    UPDATE caixa_totais_moeda
       SET pagamentos = pagamentos - (SELECT COUNT(*) FROM documento_pagamentos p
                                       WHERE p.documento_id = OLD.id AND p.moeda = caixa_totais_moeda.moeda),
           valor = valor - (SELECT COALESCE(SUM(p.valor_moeda), 0) FROM documento_pagamentos p
                             WHERE p.documento_id = OLD.id AND p.moeda = caixa_totais_moeda.moeda),
           kz = kz - (SELECT TOTAL(ROUND(p.valor_moeda * p.cambio)) FROM documento_pagamentos p
                       WHERE p.documento_id = OLD.id AND p.moeda = caixa_totais_moeda.moeda)
     WHERE sessao_id = OLD.caixa_sessao_id
       AND moeda IN (SELECT moeda FROM documento_pagamentos WHERE documento_id = OLD.id);
    UPDATE caixa_totais_artigo
       SET linhas = linhas - (SELECT COUNT(*) FROM documento_linhas l WHERE l.documento_id = OLD.id
                                 AND l.referencia = caixa_totais_artigo.referencia
                                 AND l.descricao = caixa_totais_artigo.descricao),
           quantidade = quantidade - (SELECT TOTAL(l.quantidade) FROM documento_linhas l
                                       WHERE l.documento_id = OLD.id
                                         AND l.referencia = caixa_totais_artigo.referencia
                                         AND l.descricao = caixa_totais_artigo.descricao),
           total = total - (SELECT COALESCE(SUM(l.total), 0) FROM documento_linhas l
                             WHERE l.documento_id = OLD.id AND l.referencia = caixa_totais_artigo.referencia
                               AND l.descricao = caixa_totais_artigo.descricao)
     WHERE OLD.tipo_codigo = 'FR' AND sessao_id = OLD.caixa_sessao_id
       AND (referencia, descricao) IN (SELECT referencia, descricao FROM documento_linhas
                                        WHERE documento_id = OLD.id);
END;

-- Payments of a document that counts.
CREATE TRIGGER trg_caixa_totais_pag_ins
AFTER INSERT ON documento_pagamentos
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = NEW.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N')
BEGIN
    INSERT INTO caixa_totais_modo (sessao_id, modo_codigo, total)
    SELECT caixa_sessao_id, NEW.modo_codigo, NEW.valor FROM documentos WHERE id = NEW.documento_id
    ON CONFLICT (sessao_id, modo_codigo) DO UPDATE SET total = total + excluded.total;
    INSERT INTO caixa_totais_moeda (sessao_id, moeda, pagamentos, valor, kz)
    SELECT caixa_sessao_id, NEW.moeda, 1, COALESCE(NEW.valor_moeda, 0),
           COALESCE(ROUND(NEW.valor_moeda * NEW.cambio), 0.0)
      FROM documentos WHERE id = NEW.documento_id AND NEW.moeda IS NOT NULL
    ON CONFLICT (sessao_id, moeda) DO UPDATE SET pagamentos = pagamentos + 1, valor = valor + excluded.valor,
                                                 kz = kz + excluded.kz;
END;

CREATE TRIGGER trg_caixa_totais_pag_del
AFTER DELETE ON documento_pagamentos
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = OLD.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N')
BEGIN
    UPDATE caixa_totais_modo SET total = total - OLD.valor
     WHERE modo_codigo = OLD.modo_codigo
       AND sessao_id = (SELECT caixa_sessao_id FROM documentos WHERE id = OLD.documento_id);
    UPDATE caixa_totais_moeda
       SET pagamentos = pagamentos - 1, valor = valor - COALESCE(OLD.valor_moeda, 0),
           kz = kz - COALESCE(ROUND(OLD.valor_moeda * OLD.cambio), 0)
     WHERE moeda = OLD.moeda AND sessao_id = (SELECT caixa_sessao_id FROM documentos WHERE id = OLD.documento_id);
END;

CREATE TRIGGER trg_caixa_totais_pag_upd_sai
AFTER UPDATE OF documento_id, modo_codigo, valor, moeda, valor_moeda, cambio ON documento_pagamentos
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = OLD.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N')
BEGIN
    UPDATE caixa_totais_modo SET total = total - OLD.valor
     WHERE modo_codigo = OLD.modo_codigo
       AND sessao_id = (SELECT caixa_sessao_id FROM documentos WHERE id = OLD.documento_id);
    UPDATE caixa_totais_moeda
       SET pagamentos = pagamentos - 1, valor = valor - COALESCE(OLD.valor_moeda, 0),
           kz = kz - COALESCE(ROUND(OLD.valor_moeda * OLD.cambio), 0)
     WHERE moeda = OLD.moeda AND sessao_id = (SELECT caixa_sessao_id FROM documentos WHERE id = OLD.documento_id);
END;

CREATE TRIGGER trg_caixa_totais_pag_upd_entra
AFTER UPDATE OF documento_id, modo_codigo, valor, moeda, valor_moeda, cambio ON documento_pagamentos
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = NEW.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N')
BEGIN
    INSERT INTO caixa_totais_modo (sessao_id, modo_codigo, total)
    SELECT caixa_sessao_id, NEW.modo_codigo, NEW.valor FROM documentos WHERE id = NEW.documento_id
    ON CONFLICT (sessao_id, modo_codigo) DO UPDATE SET total = total + excluded.total;
    INSERT INTO caixa_totais_moeda (sessao_id, moeda, pagamentos, valor, kz)
    SELECT caixa_sessao_id, NEW.moeda, 1, COALESCE(NEW.valor_moeda, 0),
           COALESCE(ROUND(NEW.valor_moeda * NEW.cambio), 0.0)
      FROM documentos WHERE id = NEW.documento_id AND NEW.moeda IS NOT NULL
    ON CONFLICT (sessao_id, moeda) DO UPDATE SET pagamentos = pagamentos + 1, valor = valor + excluded.valor,
                                                 kz = kz + excluded.kz;
END;

-- Lines of an invoice-receipt that counts.
CREATE TRIGGER trg_caixa_totais_linha_ins
AFTER INSERT ON documento_linhas
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = NEW.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N' AND d.tipo_codigo = 'FR')
BEGIN
    INSERT INTO caixa_totais_artigo (sessao_id, referencia, descricao, linhas, quantidade, total)
    SELECT caixa_sessao_id, NEW.referencia, NEW.descricao, 1, NEW.quantidade, NEW.total FROM documentos
     WHERE id = NEW.documento_id
    ON CONFLICT (sessao_id, referencia, descricao) DO UPDATE SET linhas = linhas + 1,
                                                                quantidade = quantidade + excluded.quantidade,
                                                                total = total + excluded.total;
END;

CREATE TRIGGER trg_caixa_totais_linha_del
AFTER DELETE ON documento_linhas
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = OLD.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N' AND d.tipo_codigo = 'FR')
BEGIN
    UPDATE caixa_totais_artigo
       SET linhas = linhas - 1, quantidade = quantidade - OLD.quantidade, total = total - OLD.total
     WHERE referencia = OLD.referencia AND descricao = OLD.descricao
       AND sessao_id = (SELECT caixa_sessao_id FROM documentos WHERE id = OLD.documento_id);
END;

CREATE TRIGGER trg_caixa_totais_linha_upd_sai
AFTER UPDATE OF documento_id, referencia, descricao, quantidade, total ON documento_linhas
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = OLD.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N' AND d.tipo_codigo = 'FR')
BEGIN
    UPDATE caixa_totais_artigo
       SET linhas = linhas - 1, quantidade = quantidade - OLD.quantidade, total = total - OLD.total
     WHERE referencia = OLD.referencia AND descricao = OLD.descricao
       AND sessao_id = (SELECT caixa_sessao_id FROM documentos WHERE id = OLD.documento_id);
END;

CREATE TRIGGER trg_caixa_totais_linha_upd_entra
AFTER UPDATE OF documento_id, referencia, descricao, quantidade, total ON documento_linhas
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = NEW.documento_id AND d.caixa_sessao_id IS NOT NULL
                                          AND d.estado = 'N' AND d.tipo_codigo = 'FR')
BEGIN
    INSERT INTO caixa_totais_artigo (sessao_id, referencia, descricao, linhas, quantidade, total)
    SELECT caixa_sessao_id, NEW.referencia, NEW.descricao, 1, NEW.quantidade, NEW.total FROM documentos
     WHERE id = NEW.documento_id
    ON CONFLICT (sessao_id, referencia, descricao) DO UPDATE SET linhas = linhas + 1,
                                                                quantidade = quantidade + excluded.quantidade,
                                                                total = total + excluded.total;
END;
