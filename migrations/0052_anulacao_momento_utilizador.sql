-- When a document was cancelled and by whom: the date and source of its cancelled status in the SAF-T files.

ALTER TABLE documentos ADD COLUMN anulado_em TEXT;
ALTER TABLE documentos ADD COLUMN anulado_por INTEGER;

-- Documents cancelled before: the moment and the user of the cancellation's own audit row (its detail is the
-- number, ": " and the reason), the latest when there are several. Without one both stay NULL.
UPDATE documentos
SET anulado_em = (SELECT replace(a.data_hora, ' ', 'T') FROM auditoria a
                  WHERE a.acao = 'ANULAR'
                    AND a.detalhe = documentos.numero_doc || ': ' || documentos.motivo_anulacao
                  ORDER BY a.id DESC LIMIT 1),
    anulado_por = (SELECT a.utilizador_id FROM auditoria a
                   WHERE a.acao = 'ANULAR'
                    AND a.detalhe = documentos.numero_doc || ': ' || documentos.motivo_anulacao
                   ORDER BY a.id DESC LIMIT 1)
WHERE estado = 'A' AND importado = 0;
