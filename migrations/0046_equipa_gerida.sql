-- Identifiers that the company's account on the maker's web service gives users, stores and
-- stations; NULL for records that exist only in this installation.

ALTER TABLE utilizadores ADD COLUMN conta_id TEXT;
ALTER TABLE armazens ADD COLUMN conta_id TEXT;
ALTER TABLE postos ADD COLUMN conta_id TEXT;
