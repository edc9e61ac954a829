-- The documents list walks newest first (by date and time of issue) and stops at its limit. A list filtered
-- by customer, type or state walks an index that begins with that filter, so that its first rows cost about
-- what the plain list's cost. Each index holds the id after the moment of issue, so that it gives the list's
-- whole order (the moment, then the id), and the date of issue after it, so that the rows outside a period
-- are passed over in the index, without reading the document. The plain list's index is made the same way.
-- The customer's index takes the place of the one on the customer alone, which it serves as well; the
-- state's holds only the documents not in the normal state, which are few.

DROP INDEX IF EXISTS idx_docs_entidade;
CREATE INDEX idx_docs_entidade_data_hora ON documentos(entidade_id, data_hora, id, data_emissao);

CREATE INDEX idx_docs_tipo_data_hora ON documentos(tipo_codigo, data_hora, id, data_emissao);

CREATE INDEX idx_docs_estado_data_hora ON documentos(estado, data_hora, id, data_emissao) WHERE estado <> 'N';

DROP INDEX IF EXISTS idx_docs_data_hora;
CREATE INDEX idx_docs_data_hora ON documentos(data_hora, id, data_emissao);

-- A search text shaped like a number ("FR H/12") is looked for in the numbers through their unique index.
-- It can also sit in a name, a tax number or a supplier's number, or in a number with more than one "/",
-- and each of those holds a "/": this index holds exactly the documents with such a text, the columns the
-- search reads included, so that the search reads it whole instead of the table. Sales documents have none.
CREATE INDEX idx_docs_textos_barra ON documentos(numero_doc, entidade_nome, entidade_nif, doc_externo)
WHERE (instr(entidade_nome, '/') > 0 OR instr(entidade_nif, '/') > 0 OR instr(doc_externo, '/') > 0
       OR instr(substr(numero_doc, instr(numero_doc, '/') + 1), '/') > 0);
