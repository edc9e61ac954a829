-- The documents list bounds its walk newest first by the moment of issue of the period asked for: a document's
-- moment (`data_hora`) begins with its date of issue (`data_emissao`), except for a few, a manual document
-- typed in after its day or an imported one whose moment was kept apart from its date. This index holds
-- exactly those, by their date, so that the list finds the moments of a period's documents that lie outside
-- its days in a few reads and takes them into the walk. Documents issued by the program on their day are not
-- in it.
CREATE INDEX idx_docs_momento_fora_da_data ON documentos(data_emissao, data_hora)
WHERE substr(data_hora, 1, 10) <> data_emissao;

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
