-- A small demo installation: one terminal on the local machine, an installation of version
-- 05.09 (before the tenant columns), one welcome-board profile with its texts. Plain SQL without
-- schema prefixes, so it also loads into PostgreSQL with search_path set to kavrimon.

INSERT INTO KVR1140TRM (TrmNam, TrmDtd, TrmDac) VALUES ('127.0.0.1', '20000101000000', 0);

INSERT INTO KVR110LIZ (LizPrd, LizVer) VALUES ('KVR1000', '05.09');

INSERT INTO G2006DatDnlLst (DdlNam, DdlTyp, DdlTrm, DdlDnm, DdlDtv, DdlDtb, DdlUzv, DdlUzb, DdlZag)
  VALUES ('Willkommen', 5, '127.0.0.1', 'willkommen.htm', '2020-01-01', NULL,
          '2020-01-01 06:00:00', '2020-01-01 22:00:00', 0);

INSERT INTO O2006TrmDatei (TrdNam, TrdTyp, TrdTxt) VALUES ('willkommen.htm', 5, 'willkommen');

INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus)
  VALUES ('Willkommen', 5, 1, 'Herzlich willkommen', 'center');
INSERT INTO G2006TxtDnlLst (TxtNam, TxtTyp, TxtLfd, TxtTxt, TxtAus)
  VALUES ('Willkommen', 5, 2, 'Guten Tag', 'left');
