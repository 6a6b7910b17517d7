-- Tables of an installation as the maintenance tool uses them (PostgreSQL), in schema kavrimon
-- (the tool's unquoted prefix KAVRIMON. resolves there). Oracle DATE columns are timestamp(0):
-- a date with a time of day. Only the columns the tool reads or writes.

CREATE SCHEMA IF NOT EXISTS kavrimon;

CREATE TABLE kavrimon.KVR1140TRM (
  TrmNam varchar(255) NOT NULL PRIMARY KEY,   -- terminal name
  TrmDtd varchar(14),                         -- time of the last write, yyyymmddhhminss
  TrmDbe varchar(50),                         -- user who started the run
  TrmDnm varchar(255),                        -- source file of the run
  TrmDtp smallint,                            -- operation type
  TrmDst integer,                             -- result status, NULL while a run starts
  TrmDpg smallint,                            -- progress in percent
  TrmDac smallint,                            -- 1 while a run is active
  TrmLiz char(5),                             -- tenant keys (installations from 05.10)
  TrmMnd char(5)
);

CREATE TABLE kavrimon.KVR110LIZ (
  LizPrd varchar(20) NOT NULL,                -- product number
  LizVer varchar(10)                          -- installed version, e.g. 05.10
);

CREATE TABLE kavrimon.G2006DatDnlLst (
  DdlNam varchar(100) NOT NULL,               -- profile name
  DdlTyp smallint NOT NULL,                   -- presentation type 2 to 7
  DdlTrm varchar(255),                        -- terminal name
  DdlDnm varchar(255),                        -- file name, joined to O2006TrmDatei.TrdNam
  DdlDtv timestamp(0),                        -- first day of validity
  DdlDtb timestamp(0),                        -- last day of validity, NULL: open-ended
  DdlUzv timestamp(0),                        -- daily start time
  DdlUzb timestamp(0),                        -- daily end time
  DdlZag integer,                             -- mode of the time window
  DdlLiz varchar(5),                          -- tenant columns
  DdlMnd varchar(5)
);

CREATE TABLE kavrimon.O2006TrmDatei (
  TrdNam varchar(255) NOT NULL,               -- file name
  TrdTyp smallint NOT NULL,                   -- presentation type
  TrdTxt varchar(255),                        -- base name of the file to send
  TrdMnd varchar(5)                           -- tenant column
);

CREATE TABLE kavrimon.G2006TxtDnlLst (
  TxtNam varchar(100) NOT NULL,               -- list name (a profile name)
  TxtTyp smallint NOT NULL,                   -- presentation type
  TxtLfd smallint NOT NULL,                   -- sequence number within the list
  TxtTxt varchar(4000),                       -- one text
  TxtAus varchar(50),                         -- alignment
  TxtLiz varchar(5),                          -- tenant columns
  TxtMnd varchar(5)
);
