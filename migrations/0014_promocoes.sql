-- The article's own promotion: a discount between two dates, applied without authorisation.

ALTER TABLE artigos ADD COLUMN promo_desconto REAL NOT NULL DEFAULT 0;
ALTER TABLE artigos ADD COLUMN promo_inicio TEXT;
ALTER TABLE artigos ADD COLUMN promo_fim TEXT;
