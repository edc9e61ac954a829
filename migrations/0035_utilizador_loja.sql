-- The user's store: signs in only at its stations and sees only its data; NULL = all stores.

ALTER TABLE utilizadores ADD COLUMN armazem_id INTEGER REFERENCES armazens(id);
