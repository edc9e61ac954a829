-- The cancellation of a signed document (its moment, its user and its reason: the status date, SourceID and
-- Reason of the SAF-T files) is written once, in the statement that cancels it, and never changed after: not
-- set on a document that is not being cancelled, not changed on one already cancelled. Imported history is
-- exempt, as from every protection of documents.

CREATE TRIGGER trg_doc_anulacao_fixa
BEFORE UPDATE OF anulado_em, anulado_por, motivo_anulacao ON documentos
WHEN OLD.hash <> '' AND OLD.importado = 0
    AND (NEW.anulado_em IS NOT OLD.anulado_em OR NEW.anulado_por IS NOT OLD.anulado_por
         OR NEW.motivo_anulacao IS NOT OLD.motivo_anulacao)
    AND NOT (OLD.estado IS NOT 'A' AND NEW.estado IS 'A')
BEGIN
    SELECT RAISE(ABORT, 'Documento assinado: a anulação (momento, utilizador e motivo) só se escreve ao anular e não pode ser alterada.');
END;
