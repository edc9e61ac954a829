-- The index of due dates served one question only, the quotations (class PROFORMA: proformas, estimates and
-- orders) whose validity ends in the coming days, yet every document with a due date had an entry in it, so
-- each sale wrote one more page. It now holds the quotations alone; a sale no longer touches it. The other
-- readings of due dates go through COALESCE(data_vencimento, data_emissao) and never used it.
DROP INDEX IF EXISTS idx_doc_vencimento;
CREATE INDEX idx_docs_orcamentos_vencimento ON documentos(data_vencimento)
WHERE tipo_codigo IN ('PP', 'OR', 'NE');
