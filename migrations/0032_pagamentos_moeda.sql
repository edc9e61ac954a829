-- Payments received in a foreign currency: valor stays in kwanzas; the amount received and the
-- rate are kept for the receipt and for counting the drawer by currency.

ALTER TABLE documento_pagamentos ADD COLUMN moeda TEXT;
ALTER TABLE documento_pagamentos ADD COLUMN valor_moeda INTEGER;
ALTER TABLE documento_pagamentos ADD COLUMN cambio REAL;
