-- The record of each call another station or a browser asked of the station server, kept in one b-tree by the
-- request's id: a record costs one page written rather than two (the table in the order of recording and its
-- index by id). The old ones leave in a batch found by `quando`. `desfecho` is the reply compressed and then
-- enciphered with the installation key, as one blob (the records written before that keep their enciphered
-- text), or, for a call whose reply is the document it created, that document's id, an integer: the reply is
-- read again from the document when the request is asked again. The records kept so far stay as they are.
CREATE TABLE pedidos_rede_novo (
    id TEXT PRIMARY KEY,
    aparelho TEXT NOT NULL,
    metodo TEXT NOT NULL,
    desfecho BLOB NOT NULL,
    quando INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO pedidos_rede_novo (id, aparelho, metodo, desfecho, quando)
SELECT id, aparelho, metodo, desfecho, quando FROM pedidos_rede;
DROP TABLE pedidos_rede;
ALTER TABLE pedidos_rede_novo RENAME TO pedidos_rede;
