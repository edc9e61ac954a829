-- Lists show the most recent first by date and time (imported history is not stored in order).

CREATE INDEX IF NOT EXISTS idx_docs_data_hora ON documentos(data_hora);
CREATE INDEX IF NOT EXISTS idx_caixa_aberta ON caixa_sessoes(aberta_em);
