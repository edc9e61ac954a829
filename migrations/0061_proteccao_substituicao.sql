-- What the protection of signed documents did not see.
--
-- A REPLACE (INSERT OR REPLACE, REPLACE INTO, UPDATE OR REPLACE) removes the row it meets without firing its
-- delete triggers, and no update trigger runs for it: one statement took a signed document, line or payment
-- out and put another in its place (marked as imported, valid again, another cancellation, another line).
-- A BEFORE INSERT trigger runs before REPLACE removes anything, and an update that gives a row the key of a
-- signed one is refused before it can remove it. These triggers name no columns: an update of the key
-- through rowid, oid or _rowid_ fires no trigger "OF id". Imported history stays outside, as from every
-- protection of documents (its rows may be deleted, so replacing them opens nothing).

CREATE TRIGGER trg_doc_substituir_ins
BEFORE INSERT ON documentos
WHEN EXISTS (SELECT 1 FROM documentos d WHERE d.id = NEW.id AND d.hash <> '' AND d.importado = 0)
  OR EXISTS (SELECT 1 FROM documentos d WHERE d.numero_doc = NEW.numero_doc AND d.hash <> '' AND d.importado = 0)
  OR EXISTS (SELECT 1 FROM documentos d WHERE d.tipo_codigo = NEW.tipo_codigo AND d.serie = NEW.serie
                 AND d.numero = NEW.numero AND d.hash <> '' AND d.importado = 0)
BEGIN
    SELECT RAISE(ABORT, 'Documento assinado: não pode ser substituído por outro com o mesmo identificador ou número.');
END;

CREATE TRIGGER trg_doc_substituir_upd
BEFORE UPDATE ON documentos
WHEN (NEW.id IS NOT OLD.id
      AND EXISTS (SELECT 1 FROM documentos d WHERE d.id = NEW.id AND d.hash <> '' AND d.importado = 0))
  OR (NEW.numero_doc IS NOT OLD.numero_doc
      AND EXISTS (SELECT 1 FROM documentos d WHERE d.numero_doc = NEW.numero_doc AND d.id <> OLD.id
                      AND d.hash <> '' AND d.importado = 0))
  OR ((NEW.tipo_codigo IS NOT OLD.tipo_codigo OR NEW.serie IS NOT OLD.serie OR NEW.numero IS NOT OLD.numero)
      AND EXISTS (SELECT 1 FROM documentos d WHERE d.tipo_codigo = NEW.tipo_codigo AND d.serie = NEW.serie
                      AND d.numero = NEW.numero AND d.id <> OLD.id AND d.hash <> '' AND d.importado = 0))
BEGIN
    SELECT RAISE(ABORT, 'Documento assinado: não pode ser substituído por outro com o mesmo identificador ou número.');
END;

CREATE TRIGGER trg_linha_substituir_ins
BEFORE INSERT ON documento_linhas
WHEN EXISTS (SELECT 1 FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
             WHERE l.id = NEW.id AND d.hash <> '' AND d.importado = 0)
BEGIN
    SELECT RAISE(ABORT, 'Linha de um documento assinado: não pode ser substituída.');
END;

CREATE TRIGGER trg_linha_substituir_upd
BEFORE UPDATE ON documento_linhas
WHEN NEW.id IS NOT OLD.id
  AND EXISTS (SELECT 1 FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
              WHERE l.id = NEW.id AND d.hash <> '' AND d.importado = 0)
BEGIN
    SELECT RAISE(ABORT, 'Linha de um documento assinado: não pode ser substituída.');
END;

CREATE TRIGGER trg_pagamento_substituir_ins
BEFORE INSERT ON documento_pagamentos
WHEN EXISTS (SELECT 1 FROM documento_pagamentos p JOIN documentos d ON d.id = p.documento_id
             WHERE p.id = NEW.id AND d.hash <> '' AND d.importado = 0)
BEGIN
    SELECT RAISE(ABORT, 'Pagamento de um documento assinado: não pode ser substituído.');
END;

CREATE TRIGGER trg_pagamento_substituir_upd
BEFORE UPDATE ON documento_pagamentos
WHEN NEW.id IS NOT OLD.id
  AND EXISTS (SELECT 1 FROM documento_pagamentos p JOIN documentos d ON d.id = p.documento_id
              WHERE p.id = NEW.id AND d.hash <> '' AND d.importado = 0)
BEGIN
    SELECT RAISE(ABORT, 'Pagamento de um documento assinado: não pode ser substituído.');
END;

-- The id of a signed document holds its lines, payments and settlements; its user is the SourceID of the
-- SAF-T files. Neither changes once it is signed.
CREATE TRIGGER trg_doc_assinado_ids
BEFORE UPDATE ON documentos
WHEN OLD.hash <> '' AND OLD.importado = 0
    AND (NEW.id IS NOT OLD.id OR NEW.utilizador_id IS NOT OLD.utilizador_id)
BEGIN
    SELECT RAISE(ABORT, 'Documento assinado: o identificador e o utilizador que o emitiu não podem ser alterados.');
END;

-- Which types are signed is fixed with the schema: a type left unsigned would be issued without signature,
-- open to any change and skipped by the integrity check. Neither the mark nor the code of a type changes,
-- and no REPLACE puts another mark in its place.
CREATE TRIGGER trg_tipo_assinado_fixo
BEFORE UPDATE OF codigo, assinado ON tipos_documento
WHEN NEW.codigo IS NOT OLD.codigo OR NEW.assinado IS NOT OLD.assinado
BEGIN
    SELECT RAISE(ABORT, 'Tipo de documento: o código e a marca de assinatura não podem ser alterados.');
END;

CREATE TRIGGER trg_tipo_assinado_substituir
BEFORE INSERT ON tipos_documento
WHEN EXISTS (SELECT 1 FROM tipos_documento t WHERE t.codigo = NEW.codigo AND t.assinado IS NOT NEW.assinado)
BEGIN
    SELECT RAISE(ABORT, 'Tipo de documento: o código e a marca de assinatura não podem ser alterados.');
END;

-- The cancellation of a signed document, besides what migration 59 requires: its moment is not ahead of this
-- computer's clock by more than a day (time zones and a clock set a little ahead), its user is active, and
-- its reason holds at least 5 bytes once Unicode white space (the no-break and the other wide spaces among
-- it) is taken from both ends, as the program's own check counts it.
DROP TRIGGER trg_doc_anulacao_completa;

CREATE TRIGGER trg_doc_anulacao_completa
BEFORE UPDATE OF estado ON documentos
WHEN OLD.hash <> '' AND OLD.importado = 0 AND OLD.estado IS NOT 'A' AND NEW.estado IS 'A'
    AND (NEW.anulado_em IS NULL
         OR strftime('%Y-%m-%dT%H:%M:%S', julianday(NEW.anulado_em)) IS NOT NEW.anulado_em
         OR COALESCE(julianday(NEW.anulado_em) < julianday(OLD.data_hora), 1)
         OR julianday(NEW.anulado_em) > julianday('now', 'localtime', '+1 day')
         OR NOT EXISTS (SELECT 1 FROM utilizadores u WHERE u.id = NEW.anulado_por AND u.ativo = 1)
         OR length(CAST(trim(COALESCE(NEW.motivo_anulacao, ''),
                             char(9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197,
                                  8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)) AS BLOB)) < 5)
BEGIN
    SELECT RAISE(ABORT, 'Documento assinado: a anulação exige o momento (não anterior à emissão nem no futuro), um utilizador activo e o motivo.');
END;
