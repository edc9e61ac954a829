-- The import mark of a document is written once, by the statement that inserts it (the history import only
-- inserts): every protection of signed documents exempts imported rows, so a mark set afterwards would take a
-- signed document out of the SAF-T files and out of the integrity check, or open it to changes and be cleared
-- again.

CREATE TRIGGER trg_doc_importado_fixo
BEFORE UPDATE OF importado ON documentos
WHEN NEW.importado IS NOT OLD.importado
BEGIN
    SELECT RAISE(ABORT, 'A marca de documento importado só se escreve ao inserir o documento e não pode ser alterada.');
END;

-- The statement that cancels a signed document writes a complete cancellation: its moment, as a local
-- date-time "YYYY-MM-DDTHH:MM:SS" not before the issue, an existing user and a reason. They are the status
-- date, SourceID and Reason of the SAF-T files, and trg_doc_anulacao_fixa keeps them from changing after.

CREATE TRIGGER trg_doc_anulacao_completa
BEFORE UPDATE OF estado ON documentos
WHEN OLD.hash <> '' AND OLD.importado = 0 AND OLD.estado IS NOT 'A' AND NEW.estado IS 'A'
    AND (NEW.anulado_em IS NULL
         OR strftime('%Y-%m-%dT%H:%M:%S', julianday(NEW.anulado_em)) IS NOT NEW.anulado_em
         OR COALESCE(julianday(NEW.anulado_em) < julianday(OLD.data_hora), 1)
         OR NOT EXISTS (SELECT 1 FROM utilizadores u WHERE u.id = NEW.anulado_por)
         OR trim(COALESCE(NEW.motivo_anulacao, ''), ' ' || char(9, 10, 13)) = '')
BEGIN
    SELECT RAISE(ABORT, 'Documento assinado: a anulação exige o momento (não anterior à emissão), um utilizador existente e o motivo.');
END;

-- A document is invoiced ("F") only while an invoice or debit note in force (not cancelled) names it as its
-- origin. Marks left by a guide, a quotation or a pro-forma made from it, or by an invoice cancelled since,
-- are taken back.
UPDATE documentos SET estado = 'N'
WHERE estado = 'F'
  AND NOT EXISTS (SELECT 1 FROM documentos x JOIN tipos_documento t ON t.codigo = x.tipo_codigo
                  WHERE x.doc_origem_id = documentos.id AND x.estado <> 'A'
                    AND t.classe IN ('VENDA', 'COMPRA') AND t.credito = 0);
