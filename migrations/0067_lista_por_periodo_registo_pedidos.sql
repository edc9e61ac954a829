-- The documents list bounds its walk newest first by the moment of issue of the period asked for: a document's
-- moment (`data_hora`) begins with its date of issue (`data_emissao`), except for a few, a manual document
-- typed in after its day or an imported one whose moment was kept apart from its date. These indexes hold
-- exactly those, by their date and by their moment, so that the list finds in a few reads the moments of a
-- period's documents that lie outside its days, which it takes into the walk, and whether a document of
-- another period lies between the bounds, which only then it checks row by row. Documents issued by the
-- program on their day are in neither.
CREATE INDEX idx_docs_fora_da_data_por_data ON documentos(data_emissao, data_hora)
WHERE substr(data_hora, 1, 10) <> data_emissao;
CREATE INDEX idx_docs_fora_da_data_por_momento ON documentos(data_hora)
WHERE substr(data_hora, 1, 10) <> data_emissao;

-- A list whose filters find few rows (a name that is nowhere, a store's documents) walks the period's entries
-- of the plain list's index: the index holds what those filters read (the type, for its group; the state; the
-- warehouse; the four texts a search looks in), so that a row that does not match is passed over in the
-- index, and only the rows shown are read from the table.
DROP INDEX idx_docs_data_hora;
CREATE INDEX idx_docs_data_hora ON documentos(data_hora, id, numero_doc, entidade_nome, entidade_nif,
                                              doc_externo, data_emissao, tipo_codigo, estado, armazem_id);

-- The record of each call another station or a browser asked of the station server: kept in the order it was
-- written (`n`), so that a record goes to the end of the table and the old ones leave from its beginning, and
-- found by the request's id through its index. `desfecho` is the reply compressed and then enciphered with the
-- installation key, as one blob; the records written before keep their enciphered text. A long text inside
-- a reply (a company's logo, in every document's reply) is kept once in `pedidos_rede_textos`, under the
-- SHA-256 of its text, enciphered the same way; `quando` is when a record last named it.
CREATE TABLE pedidos_rede_novo (
    n INTEGER PRIMARY KEY,
    id TEXT NOT NULL,
    aparelho TEXT NOT NULL,
    metodo TEXT NOT NULL,
    desfecho BLOB NOT NULL,
    quando INTEGER NOT NULL
);
INSERT INTO pedidos_rede_novo (id, aparelho, metodo, desfecho, quando)
SELECT id, aparelho, metodo, desfecho, quando FROM pedidos_rede ORDER BY quando, id;
DROP TABLE pedidos_rede;
ALTER TABLE pedidos_rede_novo RENAME TO pedidos_rede;
CREATE UNIQUE INDEX idx_pedidos_rede_id ON pedidos_rede(id);

CREATE TABLE pedidos_rede_textos (
    hash BLOB PRIMARY KEY,
    texto BLOB NOT NULL,
    quando INTEGER NOT NULL
);
