-- The VAT exemption reasons as the tax authority publishes them (code, reason and law): wrong wordings and
-- articles are corrected and the missing codes added. A code off that list stays only while an article or a
-- document line still names it.

ALTER TABLE motivos_isencao ADD COLUMN lei TEXT;

INSERT INTO motivos_isencao (codigo, descricao, lei) VALUES
    ('M00', 'IVA – Regime Simplificado', 'Lei n.º 42/20'),
    ('M02', 'Transmissão de bens e serviços não sujeita', ''),
    ('M04', 'IVA – Regime de Exclusão', 'Lei n.º 42/20'),
    ('M10', 'Isento nos termos da alínea a) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M11', 'Isento nos termos da alínea b) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M12', 'Isento nos termos da alínea c) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M13', 'Isento nos termos da alínea d) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M14', 'Isento nos termos da alínea e) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M15', 'Isento nos termos da alínea f) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M16', 'Isento nos termos da alínea g) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M17', 'Isento nos termos da alínea h) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M18', 'Isento nos termos da alínea i) do nº1 artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M19', 'Isento nos termos da alínea j) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M20', 'Isento nos termos da alínea k) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M21', 'Isento nos termos da alínea l) do nº1 do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M22', 'Isento nos termos da alínea m) do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M23', 'Isento nos termos da alínea n) do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M24', 'Isento nos termos da alínea o) do artigo 12.º do CIVA', 'Artigo 12.º do CIVA'),
    ('M30', 'Isento nos termos da alínea a) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M31', 'Isento nos termos da alínea b) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M32', 'Isento nos termos da alínea c) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M33', 'Isento nos termos da alínea d) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M34', 'Isento nos termos da alínea e) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M35', 'Isento nos termos da alínea f) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M36', 'Isento nos termos da alínea g) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M37', 'Isento nos termos da alínea h) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M38', 'Isento nos termos da alínea i) do artigo 15.º do CIVA', 'Artigo 15.º do CIVA'),
    ('M80', 'Isento nos termos da alinea a) do nº1 do artigo 14.º', 'Artigo 14.º do CIVA'),
    ('M81', 'Isento nos termos da alinea b) do nº1 do artigo 14.º', 'Artigo 14.º do CIVA'),
    ('M82', 'Isento nos termos da alinea c) do nº1 do artigo 14.º', 'Artigo 14.º do CIVA'),
    ('M83', 'Isento nos termos da alinea d) do nº1 do artigo 14.º', 'Artigo 14.º do CIVA'),
    ('M84', 'Isento nos termos da alínea e) do nº1 do artigo 14.º', 'Artigo 14.º do CIVA'),
    ('M85', 'Isento nos termos da alinea a) do nº2 do artigo 14.º', 'Artigo 14.º do CIVA'),
    ('M86', 'Isento nos termos da alinea b) do nº2 do artigo 14.º', 'Artigo 14.º do CIVA'),
    ('M90', 'Isento nos termos da alinea a) do nº1 do artigo 16.º', 'Artigo 16º do CIVA'),
    ('M91', 'Isento nos termos da alinea b) do nº1 do artigo 16.º', 'Artigo 16º do CIVA'),
    ('M92', 'Isento nos termos da alinea c) do nº1 do artigo 16.º', 'Artigo 16º do CIVA'),
    ('M93', 'Isento nos termos da alinea d) do nº1 do artigo 16.º', 'Artigo 16º do CIVA'),
    ('M94', 'Isento nos termos da alinea e) do nº1 do artigo 16.º', 'Artigo 16º do CIVA')
ON CONFLICT(codigo) DO UPDATE SET descricao = excluded.descricao, lei = excluded.lei;

DELETE FROM motivos_isencao
WHERE codigo NOT IN (
    'M00', 'M02', 'M04', 'M10', 'M11', 'M12', 'M13', 'M14', 'M15', 'M16', 'M17', 'M18', 'M19',
    'M20', 'M21', 'M22', 'M23', 'M24', 'M30', 'M31', 'M32', 'M33', 'M34', 'M35', 'M36', 'M37',
    'M38', 'M80', 'M81', 'M82', 'M83', 'M84', 'M85', 'M86', 'M90', 'M91', 'M92', 'M93', 'M94')
  AND NOT EXISTS (SELECT 1 FROM artigos a WHERE a.motivo_isencao = motivos_isencao.codigo)
  AND NOT EXISTS (SELECT 1 FROM documento_linhas l WHERE l.motivo_isencao = motivos_isencao.codigo);
