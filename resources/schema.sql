-- The empty register: the tables the program expects in data.db.
-- Text columns compare without regard to ASCII letter case; the widths are
-- the most characters a column accepts. This is version 1; the build then runs the
-- data file's schema steps (core/SqliteSchemaSteps.cpp) on it, as the program does on an
-- older file. What is written here never changes: a change of the schema is a new step.
PRAGMA user_version = 1;
PRAGMA journal_mode = WAL;

CREATE TABLE S_license (
    ID                 VARCHAR(64)  NOT NULL COLLATE NOCASE PRIMARY KEY CHECK (length(ID) <= 64),
    CORP_NAME          VARCHAR(255) COLLATE NOCASE CHECK (length(CORP_NAME) <= 255),
    REG_ADDRESS        VARCHAR(255) COLLATE NOCASE CHECK (length(REG_ADDRESS) <= 255),
    CORPORATION        VARCHAR(32)  COLLATE NOCASE CHECK (length(CORPORATION) <= 32),
    PRINCIPAL          VARCHAR(32)  COLLATE NOCASE CHECK (length(PRINCIPAL) <= 32),
    QUALITY_PRINCIPAL  VARCHAR(32)  COLLATE NOCASE CHECK (length(QUALITY_PRINCIPAL) <= 32),
    WORKING_MODE       VARCHAR(32)  COLLATE NOCASE CHECK (length(WORKING_MODE) <= 32),
    LICENSE_NUM        VARCHAR(128) COLLATE NOCASE CHECK (length(LICENSE_NUM) <= 128),
    MONITOR_ORG_NAME   VARCHAR(128) COLLATE NOCASE CHECK (length(MONITOR_ORG_NAME) <= 128),
    LICENSE_DATE       VARCHAR(32)  COLLATE NOCASE CHECK (length(LICENSE_DATE) <= 32),
    STOREHOUSE_ADDRESS TEXT         COLLATE NOCASE,
    LICENSE_START_DATE VARCHAR(32)  COLLATE NOCASE CHECK (length(LICENSE_START_DATE) <= 32),
    LICENSE_END_DATE   VARCHAR(32)  COLLATE NOCASE CHECK (length(LICENSE_END_DATE) <= 32),
    STATUS             INTEGER      CHECK (STATUS IS NULL OR STATUS BETWEEN 0 AND 65535),
    WORKING_SCOPE      TEXT         COLLATE NOCASE,
    LAST_UPDATE_TIME   VARCHAR(19)  COLLATE NOCASE,
    GSP_NUM            VARCHAR(128) COLLATE NOCASE CHECK (length(GSP_NUM) <= 128),
    GSP_DATE           VARCHAR(50)  COLLATE NOCASE CHECK (length(GSP_DATE) <= 50),
    GSP_END_DATE       VARCHAR(50)  COLLATE NOCASE CHECK (length(GSP_END_DATE) <= 50),
    IS_LOGOUT          INTEGER      CHECK (IS_LOGOUT IS NULL OR IS_LOGOUT BETWEEN -2147483648 AND 2147483647),
    LOGOUT_DATE        VARCHAR(50)  COLLATE NOCASE CHECK (length(LOGOUT_DATE) <= 50)
);
CREATE INDEX IX_license_num ON S_license (LICENSE_NUM);
CREATE INDEX IX_license_corp_name ON S_license (CORP_NAME);
CREATE INDEX IX_license_status ON S_license (STATUS);

CREATE TABLE S_config (
    CNAME  VARCHAR(64)   NOT NULL COLLATE NOCASE PRIMARY KEY,
    CVALUE VARCHAR(1024) COLLATE NOCASE
);

CREATE TABLE S_zone (
    ZONE_CODE VARCHAR(8)  NOT NULL COLLATE NOCASE PRIMARY KEY CHECK (length(ZONE_CODE) = 8),
    ZONE_NAME VARCHAR(64) COLLATE NOCASE
);
