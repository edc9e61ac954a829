-- Import of payroll, workshop and lots from Sardup.

ALTER TABLE funcionarios ADD COLUMN id_origem TEXT;
ALTER TABLE of_viaturas ADD COLUMN id_origem TEXT;

-- Quantity a lot had when imported; it comes from no document, so stock recalculation adds it
-- to the sum of the lot's movements.
ALTER TABLE lotes ADD COLUMN saldo_inicial REAL NOT NULL DEFAULT 0;

CREATE INDEX idx_func_origem ON funcionarios(id_origem);
CREATE INDEX idx_viat_origem ON of_viaturas(id_origem);
