-- How many requests one row of the API's request log stands for. A request whose key was not accepted (none,
-- a wrong one, a locked-out address, an unknown path...) is written only as the first of its address, status
-- and key row in each minute; the others are counted in that row's `vezes`, so that callers without a key
-- cannot fill the database. Rows written before this column stand for one request each.
ALTER TABLE api_pedidos ADD COLUMN vezes INTEGER NOT NULL DEFAULT 1;
