-- The journal of each article and warehouse in time order with its quantities, for the stock rebuild: the sums
-- per pair and the running balance are read from this index alone, already in the order they need.

CREATE INDEX idx_movstock_par ON movimentos_stock(artigo_id, armazem_id, data_hora, id, quantidade);
