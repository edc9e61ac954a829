-- The reason of a cancelled signed document counts only the characters that show something, as the
-- program's own check counts them: at least 5 bytes of them, wherever they stand. Nothing shows of white
-- space, control characters, Unicode's default-ignorable code points (zero-width spaces and joiners, the byte
-- order mark, the Mongolian vowel separator, bidirectional marks, fillers, variation selectors, tags) and the
-- braille pattern blank U+2800; nor of a combining mark (an accent, a vowel sign: Unicode's Mn, Mc and Me)
-- with no visible character to sit on, at the start or after characters that show nothing. The marks after a
-- visible character count with it, so that an "é" written as "e" and U+0301 counts as the "é" of one
-- character does. A reason holding a NUL is refused whole.
--
-- The reason is walked character by character as the program reads its UTF-8: a sequence that is no
-- well-formed character is one visible byte, as U+FFFD is to the program. The walk stops at the fifth
-- visible byte. Each row of the walk reads the next character (`atual`: its code point times 8 plus its
-- length in bytes; 0 past the end) and classifies the one before (`classe`: 2 when it shows nothing, plus 1
-- when it is a combining mark), and counts the one before that, so that each character is read once and
-- classified once. The two lists of code points, grouped by blocks of 4096, are the program's tables
-- (core/utf8.cpp). Everything else the cancellation must write is as in migration 63.
DROP TRIGGER trg_doc_anulacao_completa;

CREATE TRIGGER trg_doc_anulacao_completa
BEFORE UPDATE OF estado ON documentos
WHEN OLD.hash <> '' AND OLD.importado = 0 AND OLD.estado IS NOT 'A' AND NEW.estado IS 'A'
    AND (NEW.anulado_em IS NULL
         OR strftime('%Y-%m-%dT%H:%M:%S', julianday(NEW.anulado_em)) IS NOT NEW.anulado_em
         OR COALESCE(julianday(NEW.anulado_em) < julianday(OLD.data_hora), 1)
         OR julianday(NEW.anulado_em) > julianday('now', 'localtime', '+1 day')
         OR NOT EXISTS (SELECT 1 FROM utilizadores u WHERE u.id = NEW.anulado_por AND u.ativo = 1)
         OR NEW.motivo_anulacao IS NULL
         OR instr(CAST(NEW.motivo_anulacao AS BLOB), x'00') > 0
         OR (WITH RECURSIVE
                passos(p, atual, anterior, classe, base_visivel, visiveis) AS (
                    SELECT 1, 256, 256, 2, 0, 0
                    UNION ALL
                    SELECT p + atual % 8,
                           CASE WHEN p + atual % 8 > length(CAST(NEW.motivo_anulacao AS BLOB)) THEN 0 ELSE
                           (SELECT CASE WHEN bem_formado THEN unicode(CAST(c AS TEXT)) * 8 + n ELSE 65533 * 8 + 1 END
                            FROM (SELECT n, c, n > 0 AND (CAST(char(unicode(CAST(c AS TEXT))) AS BLOB) = c
                                                          OR c IN (x'EFBFBE', x'EFBFBF')) AS bem_formado
                                  FROM (SELECT n, substr(CAST(NEW.motivo_anulacao AS BLOB), p + atual % 8, n) AS c
                                        FROM (SELECT CASE WHEN b < '80' THEN 1
                                                          WHEN b BETWEEN 'C2' AND 'DF' THEN 2
                                                          WHEN b BETWEEN 'E0' AND 'EF' THEN 3
                                                          WHEN b BETWEEN 'F0' AND 'F4' THEN 4
                                                          ELSE 0 END AS n
                                              FROM (SELECT hex(substr(CAST(NEW.motivo_anulacao AS BLOB), p + atual % 8, 1)) AS b)))))
                           END,
                           atual,
                           CASE WHEN atual / 8 BETWEEN 0 AND 1564 AND (
                                  atual / 8 BETWEEN 0 AND 32 OR atual / 8 BETWEEN 127 AND 160 OR atual / 8 BETWEEN 173 AND 173 OR
                                  atual / 8 BETWEEN 847 AND 847 OR atual / 8 BETWEEN 1564 AND 1564)
                              OR atual / 8 BETWEEN 4447 AND 6159 AND (
                                  atual / 8 BETWEEN 4447 AND 4448 OR atual / 8 BETWEEN 5760 AND 5760 OR atual / 8 BETWEEN 6068 AND 6069 OR
                                  atual / 8 BETWEEN 6155 AND 6159)
                              OR atual / 8 BETWEEN 8192 AND 10240 AND (
                                  atual / 8 BETWEEN 8192 AND 8207 OR atual / 8 BETWEEN 8232 AND 8239 OR atual / 8 BETWEEN 8287 AND 8303 OR
                                  atual / 8 BETWEEN 10240 AND 10240)
                              OR atual / 8 BETWEEN 12288 AND 12644 AND (
                                  atual / 8 BETWEEN 12288 AND 12288 OR atual / 8 BETWEEN 12644 AND 12644)
                              OR atual / 8 BETWEEN 65024 AND 65528 AND (
                                  atual / 8 BETWEEN 65024 AND 65039 OR atual / 8 BETWEEN 65279 AND 65279 OR atual / 8 BETWEEN 65440 AND 65440 OR
                                  atual / 8 BETWEEN 65520 AND 65528)
                              OR atual / 8 BETWEEN 113824 AND 113827 AND (
                                  atual / 8 BETWEEN 113824 AND 113827)
                              OR atual / 8 BETWEEN 119155 AND 119162 AND (
                                  atual / 8 BETWEEN 119155 AND 119162)
                              OR atual / 8 BETWEEN 917504 AND 921599 AND (
                                  atual / 8 BETWEEN 917504 AND 921599) THEN 2 ELSE 0 END
                           + CASE WHEN atual / 8 >= 768 AND (atual / 8 BETWEEN 768 AND 4038 AND (
                                  atual / 8 BETWEEN 768 AND 879 OR atual / 8 BETWEEN 1155 AND 1161 OR atual / 8 BETWEEN 1425 AND 1469 OR
                                  atual / 8 BETWEEN 1471 AND 1471 OR atual / 8 BETWEEN 1473 AND 1474 OR atual / 8 BETWEEN 1476 AND 1477 OR
                                  atual / 8 BETWEEN 1479 AND 1479 OR atual / 8 BETWEEN 1552 AND 1562 OR atual / 8 BETWEEN 1611 AND 1631 OR
                                  atual / 8 BETWEEN 1648 AND 1648 OR atual / 8 BETWEEN 1750 AND 1756 OR atual / 8 BETWEEN 1759 AND 1764 OR
                                  atual / 8 BETWEEN 1767 AND 1768 OR atual / 8 BETWEEN 1770 AND 1773 OR atual / 8 BETWEEN 1809 AND 1809 OR
                                  atual / 8 BETWEEN 1840 AND 1866 OR atual / 8 BETWEEN 1958 AND 1968 OR atual / 8 BETWEEN 2027 AND 2035 OR
                                  atual / 8 BETWEEN 2045 AND 2045 OR atual / 8 BETWEEN 2070 AND 2073 OR atual / 8 BETWEEN 2075 AND 2083 OR
                                  atual / 8 BETWEEN 2085 AND 2087 OR atual / 8 BETWEEN 2089 AND 2093 OR atual / 8 BETWEEN 2137 AND 2139 OR
                                  atual / 8 BETWEEN 2200 AND 2207 OR atual / 8 BETWEEN 2250 AND 2273 OR atual / 8 BETWEEN 2275 AND 2307 OR
                                  atual / 8 BETWEEN 2362 AND 2364 OR atual / 8 BETWEEN 2366 AND 2383 OR atual / 8 BETWEEN 2385 AND 2391 OR
                                  atual / 8 BETWEEN 2402 AND 2403 OR atual / 8 BETWEEN 2433 AND 2435 OR atual / 8 BETWEEN 2492 AND 2492 OR
                                  atual / 8 BETWEEN 2494 AND 2500 OR atual / 8 BETWEEN 2503 AND 2504 OR atual / 8 BETWEEN 2507 AND 2509 OR
                                  atual / 8 BETWEEN 2519 AND 2519 OR atual / 8 BETWEEN 2530 AND 2531 OR atual / 8 BETWEEN 2558 AND 2558 OR
                                  atual / 8 BETWEEN 2561 AND 2563 OR atual / 8 BETWEEN 2620 AND 2620 OR atual / 8 BETWEEN 2622 AND 2626 OR
                                  atual / 8 BETWEEN 2631 AND 2632 OR atual / 8 BETWEEN 2635 AND 2637 OR atual / 8 BETWEEN 2641 AND 2641 OR
                                  atual / 8 BETWEEN 2672 AND 2673 OR atual / 8 BETWEEN 2677 AND 2677 OR atual / 8 BETWEEN 2689 AND 2691 OR
                                  atual / 8 BETWEEN 2748 AND 2748 OR atual / 8 BETWEEN 2750 AND 2757 OR atual / 8 BETWEEN 2759 AND 2761 OR
                                  atual / 8 BETWEEN 2763 AND 2765 OR atual / 8 BETWEEN 2786 AND 2787 OR atual / 8 BETWEEN 2810 AND 2815 OR
                                  atual / 8 BETWEEN 2817 AND 2819 OR atual / 8 BETWEEN 2876 AND 2876 OR atual / 8 BETWEEN 2878 AND 2884 OR
                                  atual / 8 BETWEEN 2887 AND 2888 OR atual / 8 BETWEEN 2891 AND 2893 OR atual / 8 BETWEEN 2901 AND 2903 OR
                                  atual / 8 BETWEEN 2914 AND 2915 OR atual / 8 BETWEEN 2946 AND 2946 OR atual / 8 BETWEEN 3006 AND 3010 OR
                                  atual / 8 BETWEEN 3014 AND 3016 OR atual / 8 BETWEEN 3018 AND 3021 OR atual / 8 BETWEEN 3031 AND 3031 OR
                                  atual / 8 BETWEEN 3072 AND 3076 OR atual / 8 BETWEEN 3132 AND 3132 OR atual / 8 BETWEEN 3134 AND 3140 OR
                                  atual / 8 BETWEEN 3142 AND 3144 OR atual / 8 BETWEEN 3146 AND 3149 OR atual / 8 BETWEEN 3157 AND 3158 OR
                                  atual / 8 BETWEEN 3170 AND 3171 OR atual / 8 BETWEEN 3201 AND 3203 OR atual / 8 BETWEEN 3260 AND 3260 OR
                                  atual / 8 BETWEEN 3262 AND 3268 OR atual / 8 BETWEEN 3270 AND 3272 OR atual / 8 BETWEEN 3274 AND 3277 OR
                                  atual / 8 BETWEEN 3285 AND 3286 OR atual / 8 BETWEEN 3298 AND 3299 OR atual / 8 BETWEEN 3315 AND 3315 OR
                                  atual / 8 BETWEEN 3328 AND 3331 OR atual / 8 BETWEEN 3387 AND 3388 OR atual / 8 BETWEEN 3390 AND 3396 OR
                                  atual / 8 BETWEEN 3398 AND 3400 OR atual / 8 BETWEEN 3402 AND 3405 OR atual / 8 BETWEEN 3415 AND 3415 OR
                                  atual / 8 BETWEEN 3426 AND 3427 OR atual / 8 BETWEEN 3457 AND 3459 OR atual / 8 BETWEEN 3530 AND 3530 OR
                                  atual / 8 BETWEEN 3535 AND 3540 OR atual / 8 BETWEEN 3542 AND 3542 OR atual / 8 BETWEEN 3544 AND 3551 OR
                                  atual / 8 BETWEEN 3570 AND 3571 OR atual / 8 BETWEEN 3633 AND 3633 OR atual / 8 BETWEEN 3636 AND 3642 OR
                                  atual / 8 BETWEEN 3655 AND 3662 OR atual / 8 BETWEEN 3761 AND 3761 OR atual / 8 BETWEEN 3764 AND 3772 OR
                                  atual / 8 BETWEEN 3784 AND 3790 OR atual / 8 BETWEEN 3864 AND 3865 OR atual / 8 BETWEEN 3893 AND 3893 OR
                                  atual / 8 BETWEEN 3895 AND 3895 OR atual / 8 BETWEEN 3897 AND 3897 OR atual / 8 BETWEEN 3902 AND 3903 OR
                                  atual / 8 BETWEEN 3953 AND 3972 OR atual / 8 BETWEEN 3974 AND 3975 OR atual / 8 BETWEEN 3981 AND 3991 OR
                                  atual / 8 BETWEEN 3993 AND 4028 OR atual / 8 BETWEEN 4038 AND 4038)
                              OR atual / 8 BETWEEN 4139 AND 7679 AND (
                                  atual / 8 BETWEEN 4139 AND 4158 OR atual / 8 BETWEEN 4182 AND 4185 OR atual / 8 BETWEEN 4190 AND 4192 OR
                                  atual / 8 BETWEEN 4194 AND 4196 OR atual / 8 BETWEEN 4199 AND 4205 OR atual / 8 BETWEEN 4209 AND 4212 OR
                                  atual / 8 BETWEEN 4226 AND 4237 OR atual / 8 BETWEEN 4239 AND 4239 OR atual / 8 BETWEEN 4250 AND 4253 OR
                                  atual / 8 BETWEEN 4957 AND 4959 OR atual / 8 BETWEEN 5906 AND 5909 OR atual / 8 BETWEEN 5938 AND 5940 OR
                                  atual / 8 BETWEEN 5970 AND 5971 OR atual / 8 BETWEEN 6002 AND 6003 OR atual / 8 BETWEEN 6068 AND 6099 OR
                                  atual / 8 BETWEEN 6109 AND 6109 OR atual / 8 BETWEEN 6155 AND 6157 OR atual / 8 BETWEEN 6159 AND 6159 OR
                                  atual / 8 BETWEEN 6277 AND 6278 OR atual / 8 BETWEEN 6313 AND 6313 OR atual / 8 BETWEEN 6432 AND 6443 OR
                                  atual / 8 BETWEEN 6448 AND 6459 OR atual / 8 BETWEEN 6679 AND 6683 OR atual / 8 BETWEEN 6741 AND 6750 OR
                                  atual / 8 BETWEEN 6752 AND 6780 OR atual / 8 BETWEEN 6783 AND 6783 OR atual / 8 BETWEEN 6832 AND 6862 OR
                                  atual / 8 BETWEEN 6912 AND 6916 OR atual / 8 BETWEEN 6964 AND 6980 OR atual / 8 BETWEEN 7019 AND 7027 OR
                                  atual / 8 BETWEEN 7040 AND 7042 OR atual / 8 BETWEEN 7073 AND 7085 OR atual / 8 BETWEEN 7142 AND 7155 OR
                                  atual / 8 BETWEEN 7204 AND 7223 OR atual / 8 BETWEEN 7376 AND 7378 OR atual / 8 BETWEEN 7380 AND 7400 OR
                                  atual / 8 BETWEEN 7405 AND 7405 OR atual / 8 BETWEEN 7412 AND 7412 OR atual / 8 BETWEEN 7415 AND 7417 OR
                                  atual / 8 BETWEEN 7616 AND 7679)
                              OR atual / 8 BETWEEN 8400 AND 11775 AND (
                                  atual / 8 BETWEEN 8400 AND 8432 OR atual / 8 BETWEEN 11503 AND 11505 OR atual / 8 BETWEEN 11647 AND 11647 OR
                                  atual / 8 BETWEEN 11744 AND 11775)
                              OR atual / 8 BETWEEN 12330 AND 12442 AND (
                                  atual / 8 BETWEEN 12330 AND 12335 OR atual / 8 BETWEEN 12441 AND 12442)
                              OR atual / 8 BETWEEN 42607 AND 44013 AND (
                                  atual / 8 BETWEEN 42607 AND 42610 OR atual / 8 BETWEEN 42612 AND 42621 OR atual / 8 BETWEEN 42654 AND 42655 OR
                                  atual / 8 BETWEEN 42736 AND 42737 OR atual / 8 BETWEEN 43010 AND 43010 OR atual / 8 BETWEEN 43014 AND 43014 OR
                                  atual / 8 BETWEEN 43019 AND 43019 OR atual / 8 BETWEEN 43043 AND 43047 OR atual / 8 BETWEEN 43052 AND 43052 OR
                                  atual / 8 BETWEEN 43136 AND 43137 OR atual / 8 BETWEEN 43188 AND 43205 OR atual / 8 BETWEEN 43232 AND 43249 OR
                                  atual / 8 BETWEEN 43263 AND 43263 OR atual / 8 BETWEEN 43302 AND 43309 OR atual / 8 BETWEEN 43335 AND 43347 OR
                                  atual / 8 BETWEEN 43392 AND 43395 OR atual / 8 BETWEEN 43443 AND 43456 OR atual / 8 BETWEEN 43493 AND 43493 OR
                                  atual / 8 BETWEEN 43561 AND 43574 OR atual / 8 BETWEEN 43587 AND 43587 OR atual / 8 BETWEEN 43596 AND 43597 OR
                                  atual / 8 BETWEEN 43643 AND 43645 OR atual / 8 BETWEEN 43696 AND 43696 OR atual / 8 BETWEEN 43698 AND 43700 OR
                                  atual / 8 BETWEEN 43703 AND 43704 OR atual / 8 BETWEEN 43710 AND 43711 OR atual / 8 BETWEEN 43713 AND 43713 OR
                                  atual / 8 BETWEEN 43755 AND 43759 OR atual / 8 BETWEEN 43765 AND 43766 OR atual / 8 BETWEEN 44003 AND 44010 OR
                                  atual / 8 BETWEEN 44012 AND 44013)
                              OR atual / 8 BETWEEN 64286 AND 65071 AND (
                                  atual / 8 BETWEEN 64286 AND 64286 OR atual / 8 BETWEEN 65024 AND 65039 OR atual / 8 BETWEEN 65056 AND 65071)
                              OR atual / 8 BETWEEN 66045 AND 69509 AND (
                                  atual / 8 BETWEEN 66045 AND 66045 OR atual / 8 BETWEEN 66272 AND 66272 OR atual / 8 BETWEEN 66422 AND 66426 OR
                                  atual / 8 BETWEEN 68097 AND 68099 OR atual / 8 BETWEEN 68101 AND 68102 OR atual / 8 BETWEEN 68108 AND 68111 OR
                                  atual / 8 BETWEEN 68152 AND 68154 OR atual / 8 BETWEEN 68159 AND 68159 OR atual / 8 BETWEEN 68325 AND 68326 OR
                                  atual / 8 BETWEEN 68900 AND 68903 OR atual / 8 BETWEEN 69291 AND 69292 OR atual / 8 BETWEEN 69373 AND 69375 OR
                                  atual / 8 BETWEEN 69446 AND 69456 OR atual / 8 BETWEEN 69506 AND 69509)
                              OR atual / 8 BETWEEN 69632 AND 73538 AND (
                                  atual / 8 BETWEEN 69632 AND 69634 OR atual / 8 BETWEEN 69688 AND 69702 OR atual / 8 BETWEEN 69744 AND 69744 OR
                                  atual / 8 BETWEEN 69747 AND 69748 OR atual / 8 BETWEEN 69759 AND 69762 OR atual / 8 BETWEEN 69808 AND 69818 OR
                                  atual / 8 BETWEEN 69826 AND 69826 OR atual / 8 BETWEEN 69888 AND 69890 OR atual / 8 BETWEEN 69927 AND 69940 OR
                                  atual / 8 BETWEEN 69957 AND 69958 OR atual / 8 BETWEEN 70003 AND 70003 OR atual / 8 BETWEEN 70016 AND 70018 OR
                                  atual / 8 BETWEEN 70067 AND 70080 OR atual / 8 BETWEEN 70089 AND 70092 OR atual / 8 BETWEEN 70094 AND 70095 OR
                                  atual / 8 BETWEEN 70188 AND 70199 OR atual / 8 BETWEEN 70206 AND 70206 OR atual / 8 BETWEEN 70209 AND 70209 OR
                                  atual / 8 BETWEEN 70367 AND 70378 OR atual / 8 BETWEEN 70400 AND 70403 OR atual / 8 BETWEEN 70459 AND 70460 OR
                                  atual / 8 BETWEEN 70462 AND 70468 OR atual / 8 BETWEEN 70471 AND 70472 OR atual / 8 BETWEEN 70475 AND 70477 OR
                                  atual / 8 BETWEEN 70487 AND 70487 OR atual / 8 BETWEEN 70498 AND 70499 OR atual / 8 BETWEEN 70502 AND 70508 OR
                                  atual / 8 BETWEEN 70512 AND 70516 OR atual / 8 BETWEEN 70709 AND 70726 OR atual / 8 BETWEEN 70750 AND 70750 OR
                                  atual / 8 BETWEEN 70832 AND 70851 OR atual / 8 BETWEEN 71087 AND 71093 OR atual / 8 BETWEEN 71096 AND 71104 OR
                                  atual / 8 BETWEEN 71132 AND 71133 OR atual / 8 BETWEEN 71216 AND 71232 OR atual / 8 BETWEEN 71339 AND 71351 OR
                                  atual / 8 BETWEEN 71453 AND 71467 OR atual / 8 BETWEEN 71724 AND 71738 OR atual / 8 BETWEEN 71984 AND 71989 OR
                                  atual / 8 BETWEEN 71991 AND 71992 OR atual / 8 BETWEEN 71995 AND 71998 OR atual / 8 BETWEEN 72000 AND 72000 OR
                                  atual / 8 BETWEEN 72002 AND 72003 OR atual / 8 BETWEEN 72145 AND 72151 OR atual / 8 BETWEEN 72154 AND 72160 OR
                                  atual / 8 BETWEEN 72164 AND 72164 OR atual / 8 BETWEEN 72193 AND 72202 OR atual / 8 BETWEEN 72243 AND 72249 OR
                                  atual / 8 BETWEEN 72251 AND 72254 OR atual / 8 BETWEEN 72263 AND 72263 OR atual / 8 BETWEEN 72273 AND 72283 OR
                                  atual / 8 BETWEEN 72330 AND 72345 OR atual / 8 BETWEEN 72751 AND 72758 OR atual / 8 BETWEEN 72760 AND 72767 OR
                                  atual / 8 BETWEEN 72850 AND 72871 OR atual / 8 BETWEEN 72873 AND 72886 OR atual / 8 BETWEEN 73009 AND 73014 OR
                                  atual / 8 BETWEEN 73018 AND 73018 OR atual / 8 BETWEEN 73020 AND 73021 OR atual / 8 BETWEEN 73023 AND 73029 OR
                                  atual / 8 BETWEEN 73031 AND 73031 OR atual / 8 BETWEEN 73098 AND 73102 OR atual / 8 BETWEEN 73104 AND 73105 OR
                                  atual / 8 BETWEEN 73107 AND 73111 OR atual / 8 BETWEEN 73459 AND 73462 OR atual / 8 BETWEEN 73472 AND 73473 OR
                                  atual / 8 BETWEEN 73475 AND 73475 OR atual / 8 BETWEEN 73524 AND 73530 OR atual / 8 BETWEEN 73534 AND 73538)
                              OR atual / 8 BETWEEN 78912 AND 78933 AND (
                                  atual / 8 BETWEEN 78912 AND 78912 OR atual / 8 BETWEEN 78919 AND 78933)
                              OR atual / 8 BETWEEN 92912 AND 94193 AND (
                                  atual / 8 BETWEEN 92912 AND 92916 OR atual / 8 BETWEEN 92976 AND 92982 OR atual / 8 BETWEEN 94031 AND 94031 OR
                                  atual / 8 BETWEEN 94033 AND 94087 OR atual / 8 BETWEEN 94095 AND 94098 OR atual / 8 BETWEEN 94180 AND 94180 OR
                                  atual / 8 BETWEEN 94192 AND 94193)
                              OR atual / 8 BETWEEN 113821 AND 113822 AND (
                                  atual / 8 BETWEEN 113821 AND 113822)
                              OR atual / 8 BETWEEN 118528 AND 118598 AND (
                                  atual / 8 BETWEEN 118528 AND 118573 OR atual / 8 BETWEEN 118576 AND 118598)
                              OR atual / 8 BETWEEN 119141 AND 121519 AND (
                                  atual / 8 BETWEEN 119141 AND 119145 OR atual / 8 BETWEEN 119149 AND 119154 OR atual / 8 BETWEEN 119163 AND 119170 OR
                                  atual / 8 BETWEEN 119173 AND 119179 OR atual / 8 BETWEEN 119210 AND 119213 OR atual / 8 BETWEEN 119362 AND 119364 OR
                                  atual / 8 BETWEEN 121344 AND 121398 OR atual / 8 BETWEEN 121403 AND 121452 OR atual / 8 BETWEEN 121461 AND 121461 OR
                                  atual / 8 BETWEEN 121476 AND 121476 OR atual / 8 BETWEEN 121499 AND 121503 OR atual / 8 BETWEEN 121505 AND 121519)
                              OR atual / 8 BETWEEN 122880 AND 125258 AND (
                                  atual / 8 BETWEEN 122880 AND 122886 OR atual / 8 BETWEEN 122888 AND 122904 OR atual / 8 BETWEEN 122907 AND 122913 OR
                                  atual / 8 BETWEEN 122915 AND 122916 OR atual / 8 BETWEEN 122918 AND 122922 OR atual / 8 BETWEEN 123023 AND 123023 OR
                                  atual / 8 BETWEEN 123184 AND 123190 OR atual / 8 BETWEEN 123566 AND 123566 OR atual / 8 BETWEEN 123628 AND 123631 OR
                                  atual / 8 BETWEEN 124140 AND 124143 OR atual / 8 BETWEEN 125136 AND 125142 OR atual / 8 BETWEEN 125252 AND 125258)
                              OR atual / 8 BETWEEN 917760 AND 917999 AND (
                                  atual / 8 BETWEEN 917760 AND 917999)) THEN 1 ELSE 0 END,
                           CASE WHEN classe % 2 = 1 THEN base_visivel ELSE 1 - classe / 2 END,
                           visiveis + CASE WHEN classe / 2 = 0 AND (classe % 2 = 0 OR base_visivel = 1)
                                           THEN anterior % 8 ELSE 0 END
                    FROM passos
                    WHERE visiveis < 5 AND (atual <> 0 OR anterior <> 0))
             SELECT max(visiveis) < 5 FROM passos))
BEGIN
    SELECT RAISE(ABORT, 'Documento assinado: a anulação exige o momento (não anterior à emissão nem no futuro), um utilizador activo e o motivo.');
END;
