-- Whether a document's customer was a State body when the document was issued. The State's SAF-T file of a
-- period lists the documents issued to the State then, whatever the customer's mark says today: a customer
-- marked or un-marked later must not add documents to, or take signed ones out of, files of the past.
--
-- Documents issued before this column existed take their customer's mark as it stands now, the best record
-- there is. The column is written once, by the statement that inserts the document, and never changed.

ALTER TABLE documentos ADD COLUMN entidade_estado INTEGER NOT NULL DEFAULT 0;

-- Touches no column that the protections of documents watch, so signed rows pass them.
UPDATE documentos SET entidade_estado = 1
WHERE entidade_id IN (SELECT id FROM entidades WHERE estado = 1);

CREATE TRIGGER trg_doc_entidade_estado_fixo
BEFORE UPDATE OF entidade_estado ON documentos
WHEN NEW.entidade_estado IS NOT OLD.entidade_estado
BEGIN
    SELECT RAISE(ABORT, 'Documento: a indicação de cliente do Estado é a do momento da emissão e não pode ser alterada.');
END;
