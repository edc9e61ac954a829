-- Which price levels of an article were written with VAT: bit 0 for level 1 up to bit 3 for level 4. A sale
-- in a shop that keeps its prices without VAT starts such a level from the price with VAT, so that the
-- customer pays what the shelf says for any quantity (12 × 350,00 is 4 200,00, not the 4 200,03 that the
-- price without VAT rounded to the cêntimo would give). Articles saved before keep 0: nobody knows which
-- side their prices were written on, and their sales stay as they were.

ALTER TABLE artigos ADD COLUMN niveis_com_iva INTEGER NOT NULL DEFAULT 0;
