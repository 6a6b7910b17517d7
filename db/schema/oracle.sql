-- Tables of an installation as the maintenance tool uses them (Oracle), in schema KAVRIMON.
-- Only the columns the tool reads or writes; the installation's own tables hold more.

CREATE TABLE KAVRIMON.KVR1140TRM (
  TrmNam VARCHAR2(255) NOT NULL PRIMARY KEY,  -- terminal name
  TrmDtd VARCHAR2(14),                        -- time of the last write, yyyymmddhhminss
  TrmDbe VARCHAR2(50),                        -- user who started the run
  TrmDnm VARCHAR2(255),                       -- source file of the run
  TrmDtp NUMBER(5),                           -- operation type
  TrmDst NUMBER(10),                          -- result status, NULL while a run starts
  TrmDpg NUMBER(3),                           -- progress in percent
  TrmDac NUMBER(1),                           -- 1 while a run is active
  TrmLiz CHAR(5),                             -- tenant keys (installations from 05.10)
  TrmMnd CHAR(5)
);

CREATE TABLE KAVRIMON.KVR110LIZ (
  LizPrd VARCHAR2(20) NOT NULL,               -- product number
  LizVer VARCHAR2(10)                         -- installed version, e.g. 05.10
);

CREATE TABLE KAVRIMON.G2006DatDnlLst (
  DdlNam VARCHAR2(100) NOT NULL,              -- profile name
  DdlTyp NUMBER(5) NOT NULL,                  -- presentation type 2 to 7
  DdlTrm VARCHAR2(255),                       -- terminal name
  DdlDnm VARCHAR2(255),                       -- file name, joined to O2006TrmDatei.TrdNam
  DdlDtv DATE,                                -- first day of validity
  DdlDtb DATE,                                -- last day of validity, NULL: open-ended
  DdlUzv DATE,                                -- daily start time
  DdlUzb DATE,                                -- daily end time
  DdlZag NUMBER(10),                          -- mode of the time window
  DdlLiz VARCHAR2(5),                         -- tenant columns
  DdlMnd VARCHAR2(5)
);

CREATE TABLE KAVRIMON.O2006TrmDatei (
  TrdNam VARCHAR2(255) NOT NULL,              -- file name
  TrdTyp NUMBER(5) NOT NULL,                  -- presentation type
  TrdTxt VARCHAR2(255),                       -- base name of the file to send
  TrdMnd VARCHAR2(5)                          -- tenant column
);

CREATE TABLE KAVRIMON.G2006TxtDnlLst (
  TxtNam VARCHAR2(100) NOT NULL,              -- list name (a profile name)
  TxtTyp NUMBER(5) NOT NULL,                  -- presentation type
  TxtLfd NUMBER(5) NOT NULL,                  -- sequence number within the list
  TxtTxt VARCHAR2(4000),                      -- one text
  TxtAus VARCHAR2(50),                        -- alignment
  TxtLiz VARCHAR2(5),                         -- tenant columns
  TxtMnd VARCHAR2(5)
);
