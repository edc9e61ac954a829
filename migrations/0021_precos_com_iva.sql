-- Sale prices with VAT included, so that sales started from them add up exactly
-- (3 x 1 000,00 Kz gives 3 000,00 Kz).

ALTER TABLE artigos ADD COLUMN pvp1 INTEGER;
ALTER TABLE artigos ADD COLUMN pvp2 INTEGER;
ALTER TABLE artigos ADD COLUMN pvp3 INTEGER;
ALTER TABLE artigos ADD COLUMN pvp4 INTEGER;

-- price x (100 + rate) / 100, rounded half away from zero to whole centimos; a missing rate counts as 0.
UPDATE artigos
   SET pvp1 = CAST(ROUND(preco1 * (100 + COALESCE((SELECT t.percentagem FROM taxas_iva t WHERE t.id = artigos.taxa_iva_id), 0)) / 100.0) AS INTEGER),
       pvp2 = CAST(ROUND(preco2 * (100 + COALESCE((SELECT t.percentagem FROM taxas_iva t WHERE t.id = artigos.taxa_iva_id), 0)) / 100.0) AS INTEGER),
       pvp3 = CAST(ROUND(preco3 * (100 + COALESCE((SELECT t.percentagem FROM taxas_iva t WHERE t.id = artigos.taxa_iva_id), 0)) / 100.0) AS INTEGER),
       pvp4 = CAST(ROUND(preco4 * (100 + COALESCE((SELECT t.percentagem FROM taxas_iva t WHERE t.id = artigos.taxa_iva_id), 0)) / 100.0) AS INTEGER);

ALTER TABLE documento_linhas ADD COLUMN pvp_unitario INTEGER;
