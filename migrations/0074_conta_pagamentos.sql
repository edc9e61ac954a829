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
