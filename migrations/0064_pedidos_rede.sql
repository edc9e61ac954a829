-- What became of each call another station or a browser asked of the station server, kept under the request's
-- id in the call's own transaction: a request asked again after its reply was lost is answered from here and
-- never carried out twice. `aparelho` is the public id of the device that asked, `desfecho` the reply
-- ({"ok", "dados" | "erro"}) enciphered with the installation key (a few replies hold a secret given once),
-- `quando` the server's time in milliseconds since 1970 (UTC). Rows are kept for two days.
CREATE TABLE pedidos_rede (
    id TEXT PRIMARY KEY,
    aparelho TEXT NOT NULL,
    metodo TEXT NOT NULL,
    desfecho TEXT NOT NULL,
    quando INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX idx_pedidos_rede_quando ON pedidos_rede(quando);
