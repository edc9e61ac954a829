-- The product name sent to the e-invoicing service; a name the user chose stays as it is.

UPDATE config SET valor = 'Vormali' WHERE chave = 'fe.produto' AND valor = 'Sardup';
