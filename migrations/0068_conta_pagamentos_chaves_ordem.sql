-- A payment may name the treasury account its money enters or leaves through (a supplier paid from one bank
-- account rather than another); one that names none keeps its mode's account, as every payment before this
-- script does. The cash flow places each payment on the account it names, else on its mode's.
ALTER TABLE documento_pagamentos ADD COLUMN conta_id INTEGER REFERENCES contas(id);

DROP VIEW IF EXISTS vw_fluxo;
CREATE VIEW vw_fluxo AS
SELECT 'D' || p.id AS chave,
       d.data_emissao AS data,
       d.data_hora AS data_hora,
       COALESCE(p.conta_id, m.conta_id) AS conta_id,
       CASE WHEN t.grupo = 'COMPRAS' THEN 'SAIDA' ELSE 'ENTRADA' END AS tipo,
       p.valor AS valor,
       d.numero_doc AS documento,
       d.entidade_nome AS descricao,
       m.descricao AS rubrica,
       'DOCUMENTO' AS origem,
       d.id AS origem_id,
       0 AS anulado
  FROM documento_pagamentos p
  JOIN documentos d ON d.id = p.documento_id
  JOIN tipos_documento t ON t.codigo = d.tipo_codigo
  JOIN modos_pagamento m ON m.codigo = p.modo_codigo
 WHERE d.estado <> 'A' AND d.importado = 0 AND p.modo_codigo NOT IN ('CS', 'DE')
UNION ALL
SELECT 'C' || cm.id,
       substr(cm.data_hora, 1, 10),
       cm.data_hora,
       COALESCE(m.conta_id, 1),
       cm.tipo,
       cm.valor,
       NULL,
       cm.descricao,
       COALESCE(cm.rubrica, 'Caixa POS'),
       'CAIXA',
       cm.id,
       0
  FROM caixa_movimentos cm
  LEFT JOIN modos_pagamento m ON m.codigo = COALESCE(cm.modo_codigo, 'NU')
UNION ALL
SELECT 'T' || mt.id,
       mt.data,
       mt.data_hora,
       mt.conta_id,
       mt.tipo,
       mt.valor,
       mt.documento,
       mt.descricao,
       cc.descricao,
       'TESOURARIA',
       mt.id,
       mt.anulado
  FROM movimentos_tesouraria mt
  LEFT JOIN centros_custo cc ON cc.id = mt.centro_custo_id;

-- Names in Portuguese order through indexes of their own: each article's description and each entity's name
-- has its sort key (the bytes the program's Portuguese collator makes of it) in a table beside it, so that a
-- list walks that index to its limit. The keys are plain blobs: nothing here needs the program to be read or
-- checked. What the database can do without the program it does here: a new record gets a row still without
-- its key, a name changed loses its key, a record deleted takes its row away; the program writes the missing
-- keys, and a list works out those still missing itself.
CREATE TABLE artigos_ordem (
    id INTEGER PRIMARY KEY,
    chave BLOB
);
CREATE INDEX idx_artigos_ordem_chave ON artigos_ordem(chave);
INSERT INTO artigos_ordem (id, chave) SELECT id, chave_pt(descricao) FROM artigos;

CREATE TRIGGER trg_artigos_ordem_novo
AFTER INSERT ON artigos
BEGIN
    INSERT OR REPLACE INTO artigos_ordem (id, chave) VALUES (NEW.id, NULL);
END;

CREATE TRIGGER trg_artigos_ordem_nome
AFTER UPDATE OF descricao ON artigos
WHEN NEW.descricao IS NOT OLD.descricao
BEGIN
    UPDATE artigos_ordem SET chave = NULL WHERE id = NEW.id;
END;

CREATE TRIGGER trg_artigos_ordem_apagado
AFTER DELETE ON artigos
BEGIN
    DELETE FROM artigos_ordem WHERE id = OLD.id;
END;

CREATE TABLE entidades_ordem (
    id INTEGER PRIMARY KEY,
    chave BLOB
);
CREATE INDEX idx_entidades_ordem_chave ON entidades_ordem(chave);
INSERT INTO entidades_ordem (id, chave) SELECT id, chave_pt(nome) FROM entidades;

CREATE TRIGGER trg_entidades_ordem_nova
AFTER INSERT ON entidades
BEGIN
    INSERT OR REPLACE INTO entidades_ordem (id, chave) VALUES (NEW.id, NULL);
END;

CREATE TRIGGER trg_entidades_ordem_nome
AFTER UPDATE OF nome ON entidades
WHEN NEW.nome IS NOT OLD.nome
BEGIN
    UPDATE entidades_ordem SET chave = NULL WHERE id = NEW.id;
END;

CREATE TRIGGER trg_entidades_ordem_apagada
AFTER DELETE ON entidades
BEGIN
    DELETE FROM entidades_ordem WHERE id = OLD.id;
END;

-- The collator version the keys were made with: keys of another version do not compare with these, and a
-- program with another remakes them all.
INSERT INTO config (chave, valor) VALUES ('ordem.versao_colacao', versao_chave_pt());
