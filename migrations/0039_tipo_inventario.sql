-- SAF-T inventory type of articles: M goods for resale, P raw and consumable materials,
-- A finished and intermediate products, S by-products and waste, T work in progress.

ALTER TABLE artigos ADD COLUMN tipo_inventario TEXT NOT NULL DEFAULT 'M';
