-- The fingerprint (SHA-256 of the compact JSON) of the body an "Idempotency-Key" was first used with: the same
-- value sent again with another body is refused instead of answered with the first document. Records made
-- before this column have none and are answered as before.
ALTER TABLE api_idempotencia ADD COLUMN corpo_sha256 TEXT;
