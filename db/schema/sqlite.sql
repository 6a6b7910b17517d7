-- Tables of an installation as the maintenance tool uses them (SQLite, the embedded default):
-- one database file, no schema prefix. DATE columns hold ISO-8601 text: dates 'YYYY-MM-DD',
-- times 'HH:MM:SS' or 'YYYY-MM-DD HH:MM:SS'. Only the columns the tool reads or writes.

CREATE TABLE KVR1140TRM (
  TrmNam TEXT NOT NULL PRIMARY KEY,           -- terminal name
  TrmDtd TEXT,                                -- time of the last write, yyyymmddhhminss
  TrmDbe TEXT,                                -- user who started the run
  TrmDnm TEXT,                                -- source file of the run
  TrmDtp INTEGER,                             -- operation type
  TrmDst INTEGER,                             -- result status, NULL while a run starts
  TrmDpg INTEGER,                             -- progress in percent
  TrmDac INTEGER,                             -- 1 while a run is active
  TrmLiz TEXT,                                -- tenant keys (installations from 05.10)
  TrmMnd TEXT
);

CREATE TABLE KVR110LIZ (
  LizPrd TEXT NOT NULL,                       -- product number
  LizVer TEXT                                 -- installed version, e.g. 05.10
);

CREATE TABLE G2006DatDnlLst (
  DdlNam TEXT NOT NULL,                       -- profile name
  DdlTyp INTEGER NOT NULL,                    -- presentation type 2 to 7
  DdlTrm TEXT,                                -- terminal name
  DdlDnm TEXT,                                -- file name, joined to O2006TrmDatei.TrdNam
  DdlDtv TEXT,                                -- first day of validity
  DdlDtb TEXT,                                -- last day of validity, NULL: open-ended
  DdlUzv TEXT,                                -- daily start time
  DdlUzb TEXT,                                -- daily end time
  DdlZag INTEGER,                             -- mode of the time window
  DdlLiz TEXT,                                -- tenant columns
  DdlMnd TEXT
);

CREATE TABLE O2006TrmDatei (
  TrdNam TEXT NOT NULL,                       -- file name
  TrdTyp INTEGER NOT NULL,                    -- presentation type
  TrdTxt TEXT,                                -- base name of the file to send
  TrdMnd TEXT                                 -- tenant column
);

CREATE TABLE G2006TxtDnlLst (
  TxtNam TEXT NOT NULL,                       -- list name (a profile name)
  TxtTyp INTEGER NOT NULL,                    -- presentation type
  TxtLfd INTEGER NOT NULL,                    -- sequence number within the list
  TxtTxt TEXT,                                -- one text
  TxtAus TEXT,                                -- alignment
  TxtLiz TEXT,                                -- tenant columns
  TxtMnd TEXT
);
