-- Currencies accepted in cash at the point of sale (payment in the currency, change in kwanzas).

ALTER TABLE moedas ADD COLUMN pos INTEGER NOT NULL DEFAULT 0;
UPDATE moedas SET pos = 1 WHERE codigo = 'USD' AND ativo = 1 AND cambio > 1;
