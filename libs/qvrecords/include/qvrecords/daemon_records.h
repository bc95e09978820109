// Records of the daemon's commands that its clients share: the settings, the
// system accounts with which consoles log on, the status reply, the logon block
// of command 2041 and the three logon replies, and the requests and reply heads
// of the console commands. All little-endian, packed. Records that embed a
// service's own records are in qvdaemon/command_records.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qvrecords/access_rules.h"
#include "qvrecords/conn_info.h"

inline constexpr uint32_t QVD_PROTOCOL_WORD = 0x00010004;
// Peers from this word on take the flags of a 3542 head (tagDBInsertHead).
inline constexpr uint32_t QVD_PROTOCOL_INSERT_FLAGS = 0x00010004;
// Peers from this word on read QVD_LIST_LEFT_OUT in a 3224 request.
inline constexpr uint32_t QVD_PROTOCOL_LIST_LEFT_OUT = 0x00010004;
// Peers from this word on read the UTF-8 mark of column records and take a
// marked table's text in UTF-8 (QVD_INSERT_UTF8_TEXT, QVD_LOGON_TEXT_FORMS).
inline constexpr uint32_t QVD_PROTOCOL_TEXT_FORMS = 0x00010004;
// Database clients of this build send this date; a later one asks for an update check.
inline constexpr uint32_t QVD_CLIENT_BUILD = 20080907;
inline constexpr int QVD_MAX_DOMAINS = 64;

// Settings access bits.
enum : uint32_t {
  QVD_ACCESS_TCP = 0x01,
  QVD_ACCESS_PIPE = 0x02,
  QVD_ACCESS_FLSERVICE = 0x08,
  QVD_ACCESS_DBSERVICE = 0x10,
};

#pragma pack(push, 1)
//   0 access   4 port   8 pipe[128]   136 updateWeekday   137 updateTime
// 141 rebootWeekday   142 rebootTime   146 logKeep   150 logLevel
// 151 rebootMode   152 oldLogMode  (153)
struct tagSysSetting {
  uint32_t access;
  uint32_t port;
  char pipe[128];
  uint8_t updateWeekday;  // 0 = any day
  uint32_t updateTime;    // HHMMSS
  uint8_t rebootWeekday;  // 0 = any day
  uint32_t rebootTime;    // HHMMSS
  uint32_t logKeep;       // log retention in days
  uint8_t logLevel;
  uint8_t rebootMode;     // reboot the machine at the scheduled restart
  uint8_t oldLogMode;     // 1 = delete old logs instead of archiving them
};

struct tagSysDomainRight {
  uint32_t domainId;  // 0 ends the list
  uint32_t rights;
};

//    0 id   4 lastLogon   8 modified   12 expiry   16 name[64]   80 password[64]
//  144 user[64]   208 memo[128]   336 disabled   337 passwordMode   338 cardPolicy
//  339 rights[64]   403 netcard[64]   1363 domains[64]  (1875)
struct tagSysAccount {
  uint32_t id;         // 0 = new, in requests
  uint32_t lastLogon;  // TMTick
  uint32_t modified;   // TMTick
  uint32_t expiry;     // YYYYMMDD; logon refused from that day on
  char name[64];       // unique without regard to case; the per-account file's name
  char password[64];   // clear, or upper-case hex MD5 in password mode 1
  char user[64];       // display name
  char memo[128];
  uint8_t disabled;
  uint8_t passwordMode;
  uint8_t cardPolicy;
  uint8_t rights[64];  // the console's rights block (QVD_RIGHTS_* words)
  tagNetcardAccess netcard[64];
  tagSysDomainRight domains[QVD_MAX_DOMAINS];
};

//   0 running   4 startTick   8 consoles   12 consoleLogons   16 port   20 pipe[128]
// 148 cards[8][6]   196 ftpDomains   200 ftp counters (6 x u64)   248 flService[44]
// 292 flClient[60]   352 dbService[44]   396 dbClient[60]  (456)
struct tagSysStatus {
  uint32_t running;
  uint32_t startTick;
  uint32_t consoles;
  uint32_t consoleLogons;
  uint32_t port;
  char pipe[128];
  uint8_t cards[8][6];
  uint32_t ftpDomains;
  uint64_t ftpOnlines;
  uint64_t ftpCount;
  uint64_t ftpUpFiles;
  uint64_t ftpDownFiles;
  uint64_t ftpUpBytes;
  uint64_t ftpDownBytes;
  uint8_t flService[44];
  uint8_t flClient[60];
  uint8_t dbService[44];
  uint8_t dbClient[60];
};

//   0 user[64]   64 password[64]   128 cards[8][6]   176 type   177 kind
// 178 buildDate   182 zero[2]  (184)
struct tagLogonBlock {
  char user[64];
  char password[64];
  uint8_t cards[8][6];
  uint8_t type;  // database clients: the direction; file clients: the expected account type
  uint8_t kind;  // QVD_CLIENT_FILE, QVD_CLIENT_DB, anything else a console
  uint32_t buildDate;
  uint8_t zero[2];  // database clients: zero[0] holds QVD_LOGON_* bits (older clients send 0)
};
// Bits of a database client's logon byte 182. Text forms: the client reads
// the UTF-8 mark of column records (QVDB_COL_UTF8) and takes a marked
// table's text in UTF-8, and its streams tell an empty text from NULL.
// Row refusals: the client reads a 3542 reply's counts and refusal list
// (tagDBRowsRefusedReply) after the result and the stored count.
enum : uint8_t { QVD_LOGON_TEXT_FORMS = 0x01, QVD_LOGON_ROW_REFUSALS = 0x02 };

// The reply's rights area starts at 136 and the versions at 184, so only the
// first 48 bytes of the account's rights block travel (the six words that
// count, and six more).
//   0 result   4 accountId   8 osVersion[128]   136 rights[48]   184 versions[4]
// 200 protocol   204 zero[60]   264 dbsMask[2][64]   392 dbcMask[2][64]   520 reserved[4]  (536)
struct tagConsoleLogonReply {
  uint32_t result;
  uint32_t accountId;
  char osVersion[128];
  uint8_t rights[48];
  uint32_t versions[4];  // srv, clt, upd, hlp
  uint32_t protocol;
  uint8_t zero[60];
  char dbsOwner[64];
  char dbsStamp[64];
  char dbcOwner[64];
  char dbcStamp[64];
  uint32_t reserved[4];
};

//   0 result   4 accountId   8 accountType   12 onlineId   20 versions[4]   36 protocol  (40)
struct tagFLLogonReply {
  uint32_t result;
  uint32_t accountId;
  uint32_t accountType;
  uint64_t onlineId;
  uint32_t versions[4];
  uint32_t protocol;
};

//   0 result   4 accountId   8 versions[4]   24 protocol   28 sizeValue   32 dbKind  (36)
struct tagDBLogonReply {
  uint32_t result;
  uint32_t accountId;
  uint32_t versions[4];
  uint32_t protocol;
  uint32_t sizeValue;
  uint32_t dbKind;
};

// Request of command 1002.
struct tagSrvControl {
  uint32_t kind;
  uint32_t domainId;
  uint32_t action;
  int64_t argument;
};
#pragma pack(pop)

static_assert(sizeof(tagSysSetting) == 153);
static_assert(offsetof(tagSysSetting, updateWeekday) == 136);
static_assert(offsetof(tagSysSetting, rebootTime) == 142);
static_assert(offsetof(tagSysSetting, oldLogMode) == 152);
static_assert(sizeof(tagSysAccount) == 1875);
static_assert(offsetof(tagSysAccount, rights) == 339);
static_assert(offsetof(tagSysAccount, netcard) == 403);
static_assert(offsetof(tagSysAccount, domains) == 1363);
static_assert(sizeof(tagSysStatus) == 456);
static_assert(offsetof(tagSysStatus, ftpDomains) == 196);
static_assert(offsetof(tagSysStatus, flService) == 248);
static_assert(offsetof(tagSysStatus, dbClient) == 396);
static_assert(sizeof(tagLogonBlock) == 184);
static_assert(offsetof(tagLogonBlock, type) == 176);
static_assert(offsetof(tagLogonBlock, buildDate) == 178);
static_assert(sizeof(tagConsoleLogonReply) == 536);
static_assert(offsetof(tagConsoleLogonReply, rights) == 136);
static_assert(offsetof(tagConsoleLogonReply, versions) == 184);
static_assert(offsetof(tagConsoleLogonReply, dbsOwner) == 264);
static_assert(offsetof(tagConsoleLogonReply, dbcOwner) == 392);
static_assert(sizeof(tagFLLogonReply) == 40);
static_assert(sizeof(tagDBLogonReply) == 36);
static_assert(sizeof(tagSrvControl) == 20);

// Client kinds of the logon block's kind byte; any other value is a console.
enum QVDClientKind : uint8_t { QVD_CLIENT_CONSOLE = 0, QVD_CLIENT_FILE = 1, QVD_CLIENT_DB = 2 };

// Service kinds of the protocol: what a request's kind word names.
enum QVDKind : uint32_t {
  QVD_KIND_SYSTEM = 0,     // the daemon's system accounts
  QVD_KIND_FTPUSER = 1,    // an FTP domain's users
  QVD_KIND_FTPGROUP = 2,   // an FTP domain's groups
  QVD_KIND_FLSERVICE = 3,  // the file service
  QVD_KIND_FLCLIENT = 4,   // the file transfer client
  QVD_KIND_DBSERVICE = 5,  // the database service
  QVD_KIND_DBCLIENT = 6,   // the database transfer client
};
inline constexpr uint32_t QVD_KIND_LAST = QVD_KIND_DBCLIENT;
inline constexpr bool QVDIsFtpKind(uint32_t kind) { return kind == QVD_KIND_FTPUSER || kind == QVD_KIND_FTPGROUP; }

// The rights block: its first six u32 words, each a set of page bits as the
// consoles show them. Byte 22 bit 0 (bit 0x10000 of the FTP word) lets the
// account see every FTP domain with every right.
enum QVDRightsWord : int {
  QVD_RIGHTS_DAEMON = 0,
  QVD_RIGHTS_FLSERVICE = 1,
  QVD_RIGHTS_FLCLIENT = 2,
  QVD_RIGHTS_DBSERVICE = 3,
  QVD_RIGHTS_DBCLIENT = 4,
  QVD_RIGHTS_FTP = 5,
};
// Daemon word.
enum : uint32_t {
  QVD_DAEMON_STATUS = 0x01,
  QVD_DAEMON_SETTINGS = 0x04,
  QVD_DAEMON_USERS = 0x08,
  QVD_DAEMON_LOG = 0x10,
};
// Words of the file service, file client, database service and database client.
enum : uint32_t {
  QVD_SERVICE_ONLINE = 0x01,
  QVD_SERVICE_ACCOUNTS = 0x02,
  QVD_SERVICE_LOG = 0x04,
  QVD_SERVICE_TOTALS = 0x08,
  QVD_SERVICE_FILES = 0x10,  // remote files or tables
};
// FTP service word. The domains page shows bit 0; the other bits are read by
// the two console pages that set them (sessions or log for 0x02, log or new
// domain for 0x04), so each grants what either page means by it.
enum : uint32_t {
  QVD_FTP_DOMAINS = 0x01,
  QVD_FTP_SESSIONS = 0x02,
  QVD_FTP_LOG = 0x02 | 0x04,
  QVD_FTP_NEW = 0x04,
  QVD_FTP_MODIFY = 0x08,
  QVD_FTP_DELETE = 0x10,
  QVD_FTP_ALL_DOMAINS = 0x10000,
};
// Rights word of one FTP domain.
enum : uint32_t {
  QVD_DOMAIN_ONLINE = 0x01,
  QVD_DOMAIN_USERS = 0x02,
  QVD_DOMAIN_GROUPS = 0x04,
  QVD_DOMAIN_LOG = 0x08,
  QVD_DOMAIN_TOTALS = 0x10,
  QVD_DOMAIN_FILES = 0x20,
};

// The rights block's word i (0 to 15).
inline uint32_t QVDRights(const uint8_t (&rights)[64], int word) {
  return uint32_t(rights[word * 4]) | uint32_t(rights[word * 4 + 1]) << 8 | uint32_t(rights[word * 4 + 2]) << 16 |
         uint32_t(rights[word * 4 + 3]) << 24;
}
inline void QVDSetRights(uint8_t (&rights)[64], int word, uint32_t value) {
  for (int i = 0; i < 4; ++i) rights[word * 4 + i] = uint8_t(value >> (8 * i));
}

// ---- requests and reply heads of the console commands. Kind words are QVDKind,
// domain ids 0 where the kind has no domain.
#pragma pack(push, 1)
// 2040: the web relay names the HTTP client it serves, as the first frame of
// its connection to the daemon; from then on the connection's logons are
// judged by that address, always as an address of another machine. The relay
// proves itself by the key it read from the install folder's config/relay.key
// (which only the daemon's user and the relay's group may read); only the
// local socket and the addresses of [network] relay_addresses may send it, and
// only first. Any other sender's connection is closed without a reply.
// Reply: a u32 code, 0.
//   0 address (IPv4, network order)   4 reserved, 0   8 key[32]  (40)
inline constexpr uint32_t QVD_CMD_RELAY_CLIENT = 2040;
inline constexpr size_t kQVDRelayKeyBytes = 32;
struct tagRelayClientRequest {
  uint32_t address;
  uint32_t reserved;
  uint8_t key[kQVDRelayKeyBytes];
};
static_assert(sizeof(tagRelayClientRequest) == 40);

// A request of one word: 1001, 3020 (ignored), 3002 (echoed), 3004 and the
// account reads (an account id), 3101 (a domain id), 3111 (a system account
// id), 3114 (unused).
struct tagWordRequest {
  uint32_t value;
};
//   0 up   8 down  (16)
struct tagTrafficReply {
  uint64_t up;
  uint64_t down;
};
// 3002 reply and 3003 request.
//   0 echo   4 settings  (157)
struct tagSettingsMessage {
  uint32_t echo;
  tagSysSetting settings;
};
// 3004 reply and 3005 request.
//   0 id   4 account  (1879)
struct tagAccountMessage {
  uint32_t id;  // 0 = new, in 3005
  tagSysAccount account;
};
//   0 result   4 id  (8)
struct tagAccountSetReply {
  uint32_t result;
  uint32_t id;  // as sent
};
// 2031, 2032, 2012.
//   0 kind   4 domainId  (8)
struct tagKindRequest {
  uint32_t kind;
  uint32_t domainId;
};
// 3024, 2021.
//   0 kind   4 domainId   8 id  (12)
struct tagKindAccountRequest {
  uint32_t kind;
  uint32_t domainId;
  uint32_t id;
};
//   0 kind   4 domainId   8 id   12 password[64]  (76)
struct tagPasswordSetRequest {
  uint32_t kind;
  uint32_t domainId;
  uint32_t id;
  char password[64];
};
//   0 kind   4 domainId   8 since  (16)
struct tagOnlineListRequest {
  uint32_t kind;
  uint32_t domainId;
  uint64_t since;  // change counter of the previous reply
};
// Head of the 3023 reply; tagOnlineInfo rows follow.
//   0 running   4 count   8 changes  (16)
struct tagOnlineHead {
  uint32_t running;
  uint32_t count;
  uint64_t changes;
};
//   0 kind   4 domainId   8 sequence   12 maximum   16 firstDate   20 lastDate  (24)
struct tagLogReadRequest {
  uint32_t kind;
  uint32_t domainId;
  uint32_t sequence;
  uint32_t maximum;
  uint32_t firstDate;
  uint32_t lastDate;
};
//   0 kind   4 domainId   8 id   12 firstDate   16 lastDate  (20)
struct tagTotalInfoRequest {
  uint32_t kind;
  uint32_t domainId;
  uint32_t id;  // 0xFFFFFFFF = every account
  uint32_t firstDate;
  uint32_t lastDate;
};
//   0 path[260]   260 listFiles   264 unused  (268)
struct tagSubDirsRequest {
  char path[260];
  uint32_t listFiles;
  uint32_t unused;
};
//   0 kind   4 domainId   8 id   12 path[260]  (272)
struct tagFileInfoRequest {
  uint32_t kind;
  uint32_t domainId;
  uint32_t id;
  char path[260];
};
// The summaries of the status reply.
//  0 sessions   4 logons   12 count1   20 count2   28 amount1   36 amount2  (44)
struct tagServiceSummary {
  uint32_t sessions;
  uint64_t logons;
  uint64_t count1;
  uint64_t count2;
  uint64_t amount1;
  uint64_t amount2;
};
//  0 busy   4 idle   8 failed   12 busyMoves   20 failedMoves   28 count1
// 36 count2   44 amount1   52 amount2  (60)
struct tagClientSummary {
  uint32_t busy;
  uint32_t idle;
  uint32_t failed;
  uint64_t busyMoves;
  uint64_t failedMoves;
  uint64_t count1;
  uint64_t count2;
  uint64_t amount1;
  uint64_t amount2;
};
// 3103, 3105: a domain and an account in it; 3113: a domain and an unused word.
//   0 domainId   4 id  (8)
struct tagDomainItemRequest {
  uint32_t domainId;
  uint32_t id;
};
// Head of the 3111 reply; 64 tagFtpDomain records follow.
//   0 count   4 access  (8)
struct tagDomainListHead {
  uint32_t count;
  uint32_t access;  // the settings' access word
};
// 3401: the tables of a database, for the console.
//   0 kind   4 accountId   8 remote   12 net   816 db  (1202)
struct tagAccountTablesRequest {
  uint32_t kind;  // QVD_KIND_DBSERVICE, anything else the database client
  uint32_t accountId;
  uint32_t remote;
  tagNetConnInfo net;
  tagDBConnInfo db;
};
// Head of the 3401 reply; 77-byte table rows follow. Alone it is the empty answer.
//   0 result   4 count  (8)
struct tagAccountTablesHead {
  uint32_t result;
  uint32_t count;
};
// 3554: a table's columns.
//   0 db   386 table[64]  (450)
struct tagTableStruRequest {
  tagDBConnInfo db;
  char table[64];
};
// 3603 and 3604: a running database-client account.
//   0 onlineId  (8)
struct tagRunRequest {
  uint64_t onlineId;
};
//   0 onlineId   8 action   12 table  (16)
struct tagRunControlRequest {
  uint64_t onlineId;
  uint32_t action;
  uint32_t table;
};

// ---- requests of file clients (after a file-client logon)
//   0 path[260]   260 word   264 progress  (268): 3224 (word 0, or QVD_LIST_LEFT_OUT), 3227 (is folder),
// 3228 (attributes)
struct tagFilePathRequest {
  char path[260];
  uint32_t word;
  uint32_t progress;
};
// A 3224 whose word has this bit asks for the names the listing leaves out.
// The reply is then the listing (records and its zero byte), the names block
// and tagListLeftOutTail. The block holds `named` entries, each a reason and
// a name as a log line may show it (ASCII, no control bytes), both ended by a
// zero byte; entries that would pass kQVDListLeftOutRoom are only counted.
// A refusal keeps its form (one zero byte and the result word).
inline constexpr uint32_t QVD_LIST_LEFT_OUT = 0x01;
inline constexpr uint32_t kQVDListLeftOutRoom = 2048;
//   0 count (every name left out)   4 named (entries in the block)   8 length (of the block)  (12)
struct tagListLeftOutTail {
  uint32_t count;
  uint32_t named;
  uint32_t length;
};
//   0 path[260]   260 offset   268 length   272 progress  (276)
struct tagFileReadRequest {
  char path[260];
  uint64_t offset;
  uint32_t length;
  uint32_t progress;
};
// Head of a 3226 request; the data and one more byte follow.
//   0 path[260]   260 total   268 offset   276 length   280 progress   284 attributes
// 288 lastWrite   296 accessTime   300 modifyTime   304 unused[36]   340 zero[8]  (348)
struct tagFileWriteHead {
  char path[260];
  uint64_t total;
  uint64_t offset;
  uint32_t length;
  uint32_t progress;
  uint32_t attributes;
  uint64_t lastWrite;  // FILETIME, 0 = none
  uint32_t accessTime;
  uint32_t modifyTime;
  uint8_t unused[36];
  uint8_t zero[8];
};
//   0 oldPath[260]   260 newPath[260]   520 attributes   524 lastWrite   532 accessTime
// 536 modifyTime   540 progress  (544)
struct tagFileMoveRequest {
  char oldPath[260];
  char newPath[260];
  uint32_t attributes;
  uint64_t lastWrite;
  uint32_t accessTime;
  uint32_t modifyTime;
  uint32_t progress;
};
//   0 path[260]   260 progress  (264)
struct tagDirCheckRequest {
  char path[260];
  uint32_t progress;
};
// Head of a 3225 reply; the data (n bytes) and one more byte follow. The time
// fields are given only on the piece that ends the file, zero before it.
//   0 result   4 n   8 lastWrite   16 packed[2]   24 zero[64]  (88)
struct tagFileReadHead {
  uint32_t result;
  uint32_t n;
  uint64_t lastWrite;   // FILETIME
  uint32_t packed[2];   // 0xFFFFFFFF twice unless the time could not be read
  uint8_t zero[64];
};
// 3230 reply.
//   0 made   4 count   8 length   12 digest[64]  (76)
struct tagDirCheckReply {
  uint32_t made;  // 0 when the walk gave up
  uint32_t count;
  uint32_t length;
  char digest[64];
};
// 3302 reply.
//   0 id   4 result  (8)
struct tagIdResultReply {
  uint32_t id;  // as sent
  uint32_t result;
};

// ---- requests of database clients (after a database-client logon); progress
// words are two u64 and a u32.
struct tagDBProgress {
  uint64_t done;
  uint64_t total;
  uint32_t step;
};
//   0 accountId   4 user[64]  (68)
struct tagDBTableListRequest {
  uint32_t accountId;
  char user[64];
};
//   0 table[64]   64 stampColumn[64]   128 stampType   132 rows   136 from   144 to   152 progress  (172)
struct tagDBRecordInfoRequest {
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  uint32_t rows;
  int64_t from;
  int64_t to;
  tagDBProgress progress;
};
//   0 table[64]   64 stampColumn[64]   128 stampType   132 from   140 to   148 unused   152 progress  (172)
struct tagDBStampInfoRequest {
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  int64_t from;
  int64_t to;
  uint32_t unused;
  tagDBProgress progress;
};
//   0 table[64]   64 stampColumn[64]   128 stampType   132 from   140 to   148 index[64]   212 progress  (232)
struct tagDBReadRequest {
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  int64_t from;
  int64_t to;
  char index[64];
  tagDBProgress progress;
};
// Head of a 3542 request; the stream and one more byte follow at 152.
//   0 table[64]   64 streamLength   68 stampType   72 from   80 to   88 progress   108 flags
// 109 stampField  111 unused[41]  (152)
// Flags 0 (older clients send zeros there): the rows are inserted. Replace:
// the rows of [from, to] of the stamp column (the stream's field stampField
// names it) that the account reaches are deleted and the stream's rows
// stored, in one transaction where the engine has them; a row refused undoes
// both. By key: rows are stored over the table's own primary key. UTF-8
// text: the stream's text is as a utf8mb4 connection reads it (without it,
// the bytes the client's tables store: GBK).
enum : uint8_t {
  QVD_INSERT_REPLACE = 0x01,
  QVD_INSERT_BY_KEY = 0x02,
  QVD_INSERT_UTF8_TEXT = 0x04,
};
struct tagDBInsertHead {
  char table[64];
  uint32_t streamLength;
  uint32_t stampType;
  int64_t from;  // with QVD_INSERT_REPLACE only
  int64_t to;
  tagDBProgress progress;
  uint8_t flags;
  uint16_t stampField;  // an index among the stream's fields
  uint8_t unused[41];
};
//   0 table[64]   64 stampColumn[64]   128 stampType   132 from   140 to   148 outside   149 progress  (169)
struct tagDBDeleteRequest {
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  int64_t from;
  int64_t to;
  uint8_t outside;
  tagDBProgress progress;
};
//   0 table[64]   64 stampColumn[64]   128 stampType   132 blockRows   136 from   144 to  (152)
struct tagDBStampRangeRequest {
  char table[64];
  char stampColumn[64];
  uint32_t stampType;
  uint32_t blockRows;
  int64_t from;
  int64_t to;
};
//   0 table[64]   64 checkPeriod  (68)
struct tagDBCheckTableRequest {
  char table[64];
  uint32_t checkPeriod;
};
//   0 table[64]   64 r   72 s   80 d   88 e   96 text[1024]  (1120)
struct tagDBErrorReport {
  char table[64];
  uint64_t r;
  uint64_t s;
  uint64_t d;
  uint64_t e;
  char text[1024];
};
//   0 table[64]   64 offset   68 length  (72)
struct tagCacheReadRequest {
  char table[64];
  uint32_t offset;
  uint32_t length;
};

// ---- packages (1003, 1004)
//   0 versions[4]  (16)
struct tagPackageRequest {
  uint32_t versions[4];  // srv, clt, upd, hlp; 0 = none
};
// Head of a package body; the packages and one more byte follow.
//   0 versions[4]   16 sizes[4]   32 total  (36)
struct tagPackageHead {
  uint32_t versions[4];
  uint32_t sizes[4];
  uint32_t total;
};
#pragma pack(pop)

static_assert(sizeof(tagWordRequest) == 4);
static_assert(sizeof(tagTrafficReply) == 16);
static_assert(sizeof(tagSettingsMessage) == 157);
static_assert(sizeof(tagAccountMessage) == 1879);
static_assert(sizeof(tagAccountSetReply) == 8);
static_assert(sizeof(tagKindRequest) == 8);
static_assert(sizeof(tagKindAccountRequest) == 12);
static_assert(sizeof(tagPasswordSetRequest) == 76);
static_assert(sizeof(tagOnlineListRequest) == 16);
static_assert(sizeof(tagOnlineHead) == 16);
static_assert(sizeof(tagLogReadRequest) == 24);
static_assert(sizeof(tagTotalInfoRequest) == 20);
static_assert(sizeof(tagSubDirsRequest) == 268);
static_assert(sizeof(tagFileInfoRequest) == 272);
static_assert(sizeof(tagServiceSummary) == 44);
static_assert(sizeof(tagClientSummary) == 60);
static_assert(sizeof(tagDomainItemRequest) == 8);
static_assert(sizeof(tagDomainListHead) == 8);
static_assert(offsetof(tagAccountTablesRequest, net) == 12);
static_assert(offsetof(tagAccountTablesRequest, db) == 816);
static_assert(sizeof(tagAccountTablesRequest) == 1202);
static_assert(sizeof(tagAccountTablesHead) == 8);
static_assert(sizeof(tagTableStruRequest) == 450);
static_assert(sizeof(tagRunRequest) == 8);
static_assert(sizeof(tagRunControlRequest) == 16);
static_assert(sizeof(tagFilePathRequest) == 268);
static_assert(sizeof(tagListLeftOutTail) == 12);
static_assert(sizeof(tagFileReadRequest) == 276);
static_assert(offsetof(tagFileWriteHead, lastWrite) == 288);
static_assert(sizeof(tagFileWriteHead) == 348);
static_assert(offsetof(tagFileMoveRequest, lastWrite) == 524);
static_assert(sizeof(tagFileMoveRequest) == 544);
static_assert(sizeof(tagDirCheckRequest) == 264);
static_assert(offsetof(tagFileWriteHead, total) == 260);
static_assert(offsetof(tagFileWriteHead, offset) == 268);
static_assert(offsetof(tagFileWriteHead, length) == 276);
static_assert(offsetof(tagFileWriteHead, progress) == 280);
static_assert(offsetof(tagFileWriteHead, attributes) == 284);
static_assert(offsetof(tagFileWriteHead, accessTime) == 296);
static_assert(offsetof(tagFileWriteHead, modifyTime) == 300);
static_assert(offsetof(tagFileWriteHead, unused) == 304);
static_assert(offsetof(tagFileWriteHead, zero) == 340);
static_assert(offsetof(tagFileReadRequest, offset) == 260);
static_assert(offsetof(tagFileReadRequest, length) == 268);
static_assert(offsetof(tagFileMoveRequest, newPath) == 260);
static_assert(offsetof(tagFileMoveRequest, attributes) == 520);
static_assert(offsetof(tagFileMoveRequest, accessTime) == 532);
static_assert(offsetof(tagFileMoveRequest, progress) == 540);
static_assert(offsetof(tagFileReadHead, lastWrite) == 8);
static_assert(offsetof(tagFileReadHead, packed) == 16);
static_assert(offsetof(tagFileReadHead, zero) == 24);
static_assert(sizeof(tagFileReadHead) == 88);
static_assert(offsetof(tagDirCheckReply, digest) == 12);
static_assert(sizeof(tagDirCheckReply) == 76);
static_assert(sizeof(tagIdResultReply) == 8);
static_assert(sizeof(tagDBProgress) == 20);
static_assert(sizeof(tagDBTableListRequest) == 68);
static_assert(offsetof(tagDBRecordInfoRequest, progress) == 152);
static_assert(sizeof(tagDBRecordInfoRequest) == 172);
static_assert(offsetof(tagDBStampInfoRequest, progress) == 152);
static_assert(sizeof(tagDBStampInfoRequest) == 172);
static_assert(offsetof(tagDBReadRequest, progress) == 212);
static_assert(sizeof(tagDBReadRequest) == 232);
static_assert(offsetof(tagDBInsertHead, progress) == 88);
static_assert(offsetof(tagDBInsertHead, flags) == 108);
static_assert(offsetof(tagDBInsertHead, stampField) == 109);
static_assert(sizeof(tagDBInsertHead) == 152);
static_assert(offsetof(tagDBDeleteRequest, progress) == 149);
static_assert(sizeof(tagDBDeleteRequest) == 169);
static_assert(sizeof(tagDBStampRangeRequest) == 152);
static_assert(sizeof(tagDBCheckTableRequest) == 68);
static_assert(offsetof(tagDBErrorReport, text) == 96);
static_assert(sizeof(tagDBErrorReport) == 1120);
static_assert(sizeof(tagCacheReadRequest) == 72);
static_assert(sizeof(tagPackageRequest) == 16);
static_assert(sizeof(tagPackageHead) == 36);
