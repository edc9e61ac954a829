-- The withholding tax an entity usually applies (a code of retencoes), pre-selected on its documents.

ALTER TABLE entidades ADD COLUMN retencao TEXT;
