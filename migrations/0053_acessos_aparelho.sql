-- The device a row of the access log came from: the public id of the session token of a call through the station
-- server (a browser or another station), NULL for this station's own window and the integration API. The PIN
-- hold-backs per device begin from it after a restart, as those per station begin from `posto_id`.

ALTER TABLE acessos ADD COLUMN aparelho TEXT;
