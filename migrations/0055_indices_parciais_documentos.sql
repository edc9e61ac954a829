-- The seller, the origin document and the API key that issued a document are empty on most documents (a sale
-- at the till has none of them), and every query on these columns looks for one value: they are indexed only
-- where they hold one, so that issuing a document no longer writes three index entries no query reads.

DROP INDEX IF EXISTS idx_doc_vendedor;
CREATE INDEX idx_doc_vendedor ON documentos(vendedor_id) WHERE vendedor_id IS NOT NULL;

DROP INDEX IF EXISTS idx_docs_origem;
CREATE INDEX idx_docs_origem ON documentos(doc_origem_id) WHERE doc_origem_id IS NOT NULL;

DROP INDEX IF EXISTS idx_docs_api_chave;
CREATE INDEX idx_docs_api_chave ON documentos(api_chave_id) WHERE api_chave_id IS NOT NULL;

-- The same for the audit log's index of the record a row is about: the plain rows a document's issue writes
-- name no record, and a record's history and the list of audited tables look only at rows that name one.
DROP INDEX IF EXISTS idx_auditoria_ficha;
CREATE INDEX idx_auditoria_ficha ON auditoria(entidade, registo_id) WHERE entidade IS NOT NULL;
