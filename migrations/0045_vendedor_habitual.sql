-- The customer's usual seller, used on its sales that name no other seller.

ALTER TABLE entidades ADD COLUMN vendedor_id INTEGER REFERENCES funcionarios(id);
