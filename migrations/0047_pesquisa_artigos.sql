-- The text an article search looks in: the description, the reference, the barcode and the text values of the
-- sector data, one per line, in a trigram index kept by triggers. A search by part of a word first takes the
-- articles whose text holds every three-character piece of it, and runs its own test on those alone; stale
-- rows left by a replaced article only cost that test, so the triggers remove before they add.

CREATE VIRTUAL TABLE artigos_pesquisa USING fts5(texto, tokenize = 'trigram');

CREATE TRIGGER trg_artigos_pesquisa_criado
AFTER INSERT ON artigos
BEGIN
    DELETE FROM artigos_pesquisa WHERE rowid = NEW.id;
    INSERT INTO artigos_pesquisa (rowid, texto)
    VALUES (NEW.id, NEW.descricao || char(10) || NEW.referencia || char(10) || IFNULL(NEW.codigo_barras, '')
                    || char(10) || IFNULL(CASE WHEN json_valid(NEW.atributos) THEN
                                              (SELECT group_concat(j.value, char(10)) FROM json_each(NEW.atributos) j
                                                WHERE j.type = 'text') END, ''));
END;

CREATE TRIGGER trg_artigos_pesquisa_alterado
AFTER UPDATE OF id, descricao, referencia, codigo_barras, atributos ON artigos
BEGIN
    DELETE FROM artigos_pesquisa WHERE rowid = OLD.id;
    DELETE FROM artigos_pesquisa WHERE rowid = NEW.id;
    INSERT INTO artigos_pesquisa (rowid, texto)
    VALUES (NEW.id, NEW.descricao || char(10) || NEW.referencia || char(10) || IFNULL(NEW.codigo_barras, '')
                    || char(10) || IFNULL(CASE WHEN json_valid(NEW.atributos) THEN
                                              (SELECT group_concat(j.value, char(10)) FROM json_each(NEW.atributos) j
                                                WHERE j.type = 'text') END, ''));
END;

CREATE TRIGGER trg_artigos_pesquisa_apagado
AFTER DELETE ON artigos
BEGIN
    DELETE FROM artigos_pesquisa WHERE rowid = OLD.id;
END;

INSERT INTO artigos_pesquisa (rowid, texto)
SELECT a.id, a.descricao || char(10) || a.referencia || char(10) || IFNULL(a.codigo_barras, '')
             || char(10) || IFNULL(CASE WHEN json_valid(a.atributos) THEN
                                       (SELECT group_concat(j.value, char(10)) FROM json_each(a.atributos) j
                                         WHERE j.type = 'text') END, '')
  FROM artigos a;
