-- The documents list bounds its walk newest first by the moment of issue of the period asked for: a document's
-- moment (`data_hora`) begins with its date of issue (`data_emissao`), except for a few, a manual document
-- typed in after its day or an imported one whose moment was kept apart from its date. This index holds
-- exactly those, by their date, so that the list finds the moments of a period's documents that lie outside
-- its days in a few reads and takes them into the walk. Documents issued by the program on their day are not
-- in it.
CREATE INDEX idx_docs_momento_fora_da_data ON documentos(data_emissao, data_hora)
WHERE substr(data_hora, 1, 10) <> data_emissao;

