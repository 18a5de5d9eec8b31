/*
 * Shares rooms, seats and join codes between server nodes through Redis, without holding up the
 * server's own loop. Requests queue under a mutex and one worker thread takes them in order,
 * turning each into a Lua script run over a single connection; answers go back through a second
 * queue, with an atomic flag and an eventfd to tell the loop. What a node writes carries a time to
 * live that heartbeats renew, so a node that dies fades out by itself. A heartbeat that finds its
 * node unknown asks for a full sync. The listing at the end uses the same link directly, with no
 * thread.
 */
#include "rooms/directory.h"

#include <hiredis/hiredis.h>
#include <nlohmann/json.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>

namespace cb::rooms {

// ---------------------------------------------------------------------------------------------
// The scripts. Each runs whole inside Redis, so what it reads and what it writes are one step:
// a seat is counted in `taken` by the script that hands it out, and handed out only while
// `taken` is below `max`.

namespace {

// Helpers put before each script body. Nodes, rooms, codes and tokens are keys that expire, while
// the `nodes` set and the `open:` indexes do not, so scripts reading those check that the node or
// room still exists. split() cuts at the first bar: a room name may contain one, a node id may
// not. `order` is drawn once per room and kept on later writes, so the index lists older rooms
// first. A token made with ttl 10000 and keep 10000 expires after 10 s, but its key stays for 20
// s.
const char* const kCommon = R"LUA(
local P = 'castle:'
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function alive(id) return redis.call('EXISTS', P .. 'node:' .. id) == 1 end
local function room_key(id, name) return P .. 'room:' .. id .. ':' .. name end
local function split(m)
  local bar = string.find(m, '|', 1, true)
  if not bar then return nil, nil end
  return string.sub(m, 1, bar - 1), string.sub(m, bar + 1)
end
-- A public open room with a free seat is in its version's index; any other is not.
local function reindex(id, name)
  local r = redis.call('HMGET', room_key(id, name), 'version', 'max', 'taken', 'open', 'code', 'order')
  if not r[1] then return end
  local member = id .. '|' .. name
  if r[4] == '1' and (not r[5] or r[5] == '') and tonumber(r[3]) < tonumber(r[2]) then
    redis.call('ZADD', P .. 'open:' .. r[1], tonumber(r[6]), member)
  else
    redis.call('ZREM', P .. 'open:' .. r[1], member)
  end
end
local function drop_room(id, name)
  local k = room_key(id, name)
  local r = redis.call('HMGET', k, 'version', 'code')
  if r[1] then redis.call('ZREM', P .. 'open:' .. r[1], id .. '|' .. name) end
  if r[2] and r[2] ~= '' and redis.call('GET', P .. 'code:' .. r[2]) == id .. '|' .. name then
    redis.call('DEL', P .. 'code:' .. r[2])
  end
  redis.call('DEL', k, P .. 'pending:' .. id .. ':' .. name)
  redis.call('SREM', P .. 'rooms:' .. id, name)
end
local function put_room(id, ttl, name, version, max, taken, players, open, code)
  local k = room_key(id, name)
  local order = redis.call('HGET', k, 'order')
  if not order then order = redis.call('INCR', P .. 'order') end
  redis.call('HSET', k, 'version', version, 'max', max, 'taken', taken, 'players', players, 'open', open,
             'code', code, 'order', order)
  redis.call('PEXPIRE', k, ttl)
  redis.call('SADD', P .. 'rooms:' .. id, name)
  redis.call('PEXPIRE', P .. 'rooms:' .. id, ttl)
  reindex(id, name)
end
local function make_token(id, name, kind, max, private, token, ttl, keep, now)
  local tk = P .. 'resv:' .. token
  redis.call('HSET', tk, 'node', id, 'room', name, 'kind', kind, 'max', max, 'private', private, 'expires', now + ttl)
  redis.call('PEXPIRE', tk, ttl + keep)
  if kind == 'seat' then
    local pk = P .. 'pending:' .. id .. ':' .. name
    redis.call('ZADD', pk, now + ttl, token)
    redis.call('PEXPIRE', pk, ttl + keep)
  end
  local address = redis.call('HGET', P .. 'node:' .. id, 'address')
  return {'remote', name, address or '', token}
end
)LUA";

// ARGV: id, address, players, capacity, ttl. Returns {1 when the node was unknown, expired}.
const char* const kHeartbeat = R"LUA(
local id, ttl = ARGV[1], tonumber(ARGV[5])
local nk = P .. 'node:' .. id
local fresh = redis.call('EXISTS', nk) == 0
redis.call('HSET', nk, 'address', ARGV[2], 'players', ARGV[3], 'capacity', ARGV[4])
redis.call('PEXPIRE', nk, ttl)
redis.call('SADD', P .. 'nodes', id)
local rk = P .. 'rooms:' .. id
local now = now_ms()
local expired = 0
local rooms = redis.call('SMEMBERS', rk)
for _, name in ipairs(rooms) do
  local k = room_key(id, name)
  if redis.call('EXISTS', k) == 1 then
    redis.call('PEXPIRE', k, ttl)
    local gone = redis.call('ZREMRANGEBYSCORE', P .. 'pending:' .. id .. ':' .. name, '-inf', now)
    if gone > 0 then
      expired = expired + gone
      if redis.call('HINCRBY', k, 'taken', -gone) < 0 then redis.call('HSET', k, 'taken', 0) end
      reindex(id, name)
    end
    local code = redis.call('HGET', k, 'code')
    if code and code ~= '' then redis.call('PEXPIRE', P .. 'code:' .. code, ttl) end
  else
    redis.call('SREM', rk, name)
  end
end
if #rooms > 0 then redis.call('PEXPIRE', rk, ttl) end
return {fresh and 1 or 0, expired}
)LUA";

// ARGV: id, address, players, capacity, ttl, count, then 7 a room: name, version, max, taken,
// players, open, code. Returns the codes another node holds now.
const char* const kSync = R"LUA(
local id, ttl, n = ARGV[1], tonumber(ARGV[5]), tonumber(ARGV[6])
local rk = P .. 'rooms:' .. id
for _, name in ipairs(redis.call('SMEMBERS', rk)) do drop_room(id, name) end
redis.call('DEL', rk)
local nk = P .. 'node:' .. id
redis.call('HSET', nk, 'address', ARGV[2], 'players', ARGV[3], 'capacity', ARGV[4])
redis.call('PEXPIRE', nk, ttl)
redis.call('SADD', P .. 'nodes', id)
local lost = {}
for i = 0, n - 1 do
  local b = 7 + i * 7
  local name, code = ARGV[b], ARGV[b + 6]
  if code ~= '' then
    local ck = P .. 'code:' .. code
    local holder = redis.call('GET', ck)
    if holder and holder ~= id .. '|' .. name then
      table.insert(lost, code)
    else
      redis.call('SET', ck, id .. '|' .. name, 'PX', ttl)
    end
  end
  put_room(id, ttl, name, ARGV[b + 1], ARGV[b + 2], ARGV[b + 3], ARGV[b + 4], ARGV[b + 5], code)
end
return lost
)LUA";

// ARGV: id, ttl, name, version, max, taken, players, open, code.
const char* const kPutRoom = R"LUA(
put_room(ARGV[1], tonumber(ARGV[2]), ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7], ARGV[8], ARGV[9])
return 1
)LUA";

// ARGV: id, name, delta, players, open.
const char* const kRoomChanged = R"LUA(
local k = room_key(ARGV[1], ARGV[2])
if redis.call('EXISTS', k) == 0 then return 0 end
if redis.call('HINCRBY', k, 'taken', tonumber(ARGV[3])) < 0 then redis.call('HSET', k, 'taken', 0) end
redis.call('HSET', k, 'players', ARGV[4], 'open', ARGV[5])
reindex(ARGV[1], ARGV[2])
return 1
)LUA";

// ARGV: id, name.
const char* const kRemoveRoom = R"LUA(
drop_room(ARGV[1], ARGV[2])
return 1
)LUA";

// ARGV: id, name, code, ttl.
const char* const kClaimCode = R"LUA(
if redis.call('SET', P .. 'code:' .. ARGV[3], ARGV[1] .. '|' .. ARGV[2], 'NX', 'PX', tonumber(ARGV[4])) then return 1 end
return 0
)LUA";

// ARGV: asking node, version, token, ttl, keep.
const char* const kReserve = R"LUA(
local ask, ttl, keep = ARGV[1], tonumber(ARGV[4]), tonumber(ARGV[5])
local index = P .. 'open:' .. ARGV[2]
local now = now_ms()
for _, m in ipairs(redis.call('ZRANGE', index, 0, 63)) do
  local id, name = split(m)
  local r = id and redis.call('HMGET', room_key(id, name), 'max', 'taken', 'open', 'code') or {}
  if not r[1] or not alive(id) or r[3] ~= '1' or (r[4] and r[4] ~= '') or tonumber(r[2]) >= tonumber(r[1]) then
    redis.call('ZREM', index, m)
  else
    if redis.call('HINCRBY', room_key(id, name), 'taken', 1) >= tonumber(r[1]) then redis.call('ZREM', index, m) end
    if id == ask then return {'local', name} end
    return make_token(id, name, 'seat', 0, 0, ARGV[3], ttl, keep, now)
  end
end
return {'none'}
)LUA";

// ARGV: asking node, code, version, token, ttl, keep.
const char* const kReserveCode = R"LUA(
local ask, ttl, keep = ARGV[1], tonumber(ARGV[5]), tonumber(ARGV[6])
local holder = redis.call('GET', P .. 'code:' .. ARGV[2])
if not holder then return {'unknown'} end
local id, name = split(holder)
if not id or not alive(id) then return {'unknown'} end
local k = room_key(id, name)
local r = redis.call('HMGET', k, 'max', 'taken', 'version', 'open')
if not r[1] then return {'unknown'} end
if r[3] ~= ARGV[3] then return {'version'} end
if tonumber(r[2]) >= tonumber(r[1]) then return {'full'} end
if r[4] ~= '1' then return {'closed'} end
redis.call('HINCRBY', k, 'taken', 1)
if id == ask then return {'local', name} end
return make_token(id, name, 'seat', 0, 0, ARGV[4], ttl, keep, now_ms())
)LUA";

// ARGV: asking node, token, ttl, keep, max, private.
const char* const kPlace = R"LUA(
local ask = ARGV[1]
local best, bestLoad = nil, nil
for _, id in ipairs(redis.call('SMEMBERS', P .. 'nodes')) do
  local r = redis.call('HMGET', P .. 'node:' .. id, 'players', 'capacity')
  if not r[1] then
    redis.call('SREM', P .. 'nodes', id)
  else
    local players, cap = tonumber(r[1]), tonumber(r[2])
    local load = players / math.max(cap, 1)
    if players < cap and (best == nil or load < bestLoad or (load == bestLoad and id == ask)) then
      best, bestLoad = id, load
    end
  end
end
if best == nil or best == ask then return {'local'} end
-- Counted at once: the next placements in this second see it before the node's next heartbeat.
redis.call('HINCRBY', P .. 'node:' .. best, 'players', 1)
return make_token(best, '', 'create', ARGV[5], ARGV[6], ARGV[2], tonumber(ARGV[3]), tonumber(ARGV[4]), now_ms())
)LUA";

// ARGV: node, token. Returns {kind, room, max, private} or {'unknown'|'elsewhere'|'expired', counted}.
const char* const kUse = R"LUA(
local tk = P .. 'resv:' .. ARGV[2]
local r = redis.call('HMGET', tk, 'node', 'room', 'kind', 'max', 'private', 'expires')
if not r[1] then return {'unknown'} end
if r[1] ~= ARGV[1] then return {'elsewhere'} end
redis.call('DEL', tk)
local pk = P .. 'pending:' .. r[1] .. ':' .. r[2]
if tonumber(r[6]) < now_ms() then
  local counted = 1
  if r[3] == 'seat' then
    if redis.call('ZREM', pk, ARGV[2]) == 1 then
      local k = room_key(r[1], r[2])
      if redis.call('EXISTS', k) == 1 then
        redis.call('HINCRBY', k, 'taken', -1)
        reindex(r[1], r[2])
      end
    else
      counted = 0  -- the heartbeat's sweep has counted it
    end
  end
  return {'expired', counted}
end
if r[3] == 'seat' then redis.call('ZREM', pk, ARGV[2]) end
return {r[3], r[2], r[4], r[5]}
)LUA";

// ARGV: id.
const char* const kDeregister = R"LUA(
local id = ARGV[1]
for _, name in ipairs(redis.call('SMEMBERS', P .. 'rooms:' .. id)) do drop_room(id, name) end
redis.call('DEL', P .. 'rooms:' .. id, P .. 'node:' .. id)
redis.call('SREM', P .. 'nodes', id)
return 1
)LUA";

// Gives eight hex digits for each word, with leading zeros kept, so the length is fixed: 2 words
// make 16 characters. The buffer is 9 bytes for those digits and the closing zero.
std::string randomHex(std::random_device& rd, int words) {
    std::string out;
    char buf[9];
    for (int i = 0; i < words; ++i) {
        std::snprintf(buf, sizeof buf, "%08x", rd());
        out += buf;
    }
    return out;
}

// Flattens one reply element to text so that callers compare strings alone: the integer 1 becomes
// "1". A nil, a nested array or a null pointer becomes an empty string, so those cannot be told
// from a stored empty value.
std::string replyText(const redisReply* r) {
    if (!r) return "";
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR) return std::string(r->str, r->len);
    return "";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// URL

std::string DirectoryUrl::text() const { return "redis://" + host + ":" + std::to_string(port) + "/" + std::to_string(db); }

std::optional<DirectoryUrl> DirectoryUrl::parse(std::string_view text) {
    constexpr std::string_view scheme = "redis://";
    if (text.size() > 255 || text.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    DirectoryUrl u;
    if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
        std::string_view db = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        int v = 0;
        auto [p, ec] = std::from_chars(db.data(), db.data() + db.size(), v);
        // from_chars stops at the first character it cannot use, so the end pointer is compared as
        // well: "2x" would otherwise pass as 2.
        if (db.empty() || ec != std::errc() || p != db.data() + db.size() || v < 0 || v > 9999) return std::nullopt;
        u.db = v;
    }
    std::string_view host = rest;
    // The last colon separates the port. In "a:b:1" the host becomes "a:b", which the character
    // check below refuses; bracketed IPv6 addresses and a "user@" part fall to the same check.
    if (size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        std::string_view port = rest.substr(colon + 1);
        unsigned v = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), v);
        if (port.empty() || ec != std::errc() || p != port.data() + port.size() || v == 0 || v > 65535) return std::nullopt;
        u.port = static_cast<uint16_t>(v);
    }
    if (host.empty()) return std::nullopt;
    for (char ch : host)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_')) return std::nullopt;
    u.host = std::string(host);
    return u;
}

// ---------------------------------------------------------------------------------------------
// One connection to Redis, with a timeout on everything.

namespace {
// Owns one hiredis context. `ctx` is null whenever there is no usable connection, and callers test
// it after a command to learn whether the link was lost. `error` keeps the last cause and is not
// cleared by a later success.
class RedisLink {
public:
    redisContext* ctx = nullptr;
    std::string error;
    ~RedisLink() { close(); }
    void close() {
        if (ctx) redisFree(ctx);
        ctx = nullptr;
    }
    // Splits milliseconds into the seconds and microseconds of a timeval: 1500 gives {1, 500000}.
    static timeval tv(uint32_t ms) { return {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)}; }
    // Replaces any earlier connection. The timeout bounds the connect and then, set again on the
    // context, each later read and write; the opening command can therefore wait that long once
    // more after the connect.
    bool open(const DirectoryUrl& url, uint32_t timeoutMs) {
        close();
        ctx = redisConnectWithTimeout(url.host.c_str(), url.port, tv(timeoutMs));
        if (!ctx || ctx->err) {
            error = ctx ? ctx->errstr : "out of memory";
            close();
            return false;
        }
        // The connect timeout does not cover commands. Without this call a Redis that stops
        // answering would block the calling thread, and with it stop(), which joins the worker.
        redisSetTimeout(ctx, tv(timeoutMs));
        // A connection the system took for a Redis that does not answer (stopped, swamped) is no
        // connection: Redis itself must answer, or the node would register and lose it in turn.
        auto* r = command(url.db != 0 ? std::vector<std::string>{"SELECT", std::to_string(url.db)} : std::vector<std::string>{"PING"});
        // With a null reply command() has already closed the link and set `error`. An error reply,
        // such as a database number out of range, leaves the connection open, so its text is taken
        // here and the link is closed below.
        bool fine = r && r->type != REDIS_REPLY_ERROR;
        if (r && !fine) error = replyText(r);
        if (r) freeReplyObject(r);
        if (!fine) {
            close();
            return false;
        }
        return true;
    }
    // nullptr when the connection failed (then it is closed and `error` says why).
    redisReply* command(const std::vector<std::string>& args) {
        if (!ctx) return nullptr;
        // Arguments go with explicit lengths, not as a formatted command, so spaces, percent signs
        // or zero bytes in a room name arrive unchanged. The pointers refer into `args`, which has
        // to outlive the call.
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        auto* r = static_cast<redisReply*>(redisCommandArgv(ctx, static_cast<int>(argv.size()), argv.data(), lens.data()));
        if (!r) {
            // A failed call leaves a hiredis context unusable, so it is dropped at once. The text
            // must be read first, since it lives inside the context that close() frees.
            error = ctx->errstr[0] ? ctx->errstr : "no answer";
            close();
        }
        return r;
    }
    // For plain reads that return a list. Failure and an empty list both come back empty; the
    // caller tells them apart by `error` and `ctx`.
    std::vector<std::string> strings(const std::vector<std::string>& args) {
        std::vector<std::string> v;
        redisReply* r = command(args);
        if (r && r->type == REDIS_REPLY_ERROR) error = replyText(r);
        if (r && r->type == REDIS_REPLY_ARRAY)
            for (size_t i = 0; i < r->elements; ++i) v.push_back(replyText(r->element[i]));
        if (r) freeReplyObject(r);
        return v;
    }
    // A script with the common helpers before it; the reply's elements as texts. nullopt when the
    // connection failed; an error reply comes back as one text starting "ERR:".
    std::optional<std::vector<std::string>> script(const char* body, std::vector<std::string> argv) {
        // The "0" says that no key names are passed, so all values reach the script in ARGV,
        // numbered from 1. The scripts build their key names themselves, from the ids and names
        // given.
        std::vector<std::string> args{"EVAL", std::string(kCommon) + body, "0"};
        args.insert(args.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
        redisReply* r = command(args);
        if (!r) return std::nullopt;
        std::vector<std::string> out;
        if (r->type == REDIS_REPLY_ARRAY) {
            for (size_t i = 0; i < r->elements; ++i) out.push_back(replyText(r->element[i]));
        } else if (r->type == REDIS_REPLY_ERROR) {
            out.push_back("ERR:" + replyText(r));
        } else {
            out.push_back(replyText(r));
        }
        freeReplyObject(r);
        return out;
    }
};
} // namespace

// The nested type is only declared in the class, so this definition can wrap RedisLink while
// hiredis types stay within this source file.
struct RedisDirectory::Redis : RedisLink {};

// ---------------------------------------------------------------------------------------------
// RedisDirectory

RedisDirectory::RedisDirectory(DirectoryConfig config) : config_(std::move(config)) {
    // The id is drawn anew for each object, so a restarted server is a new node and the old one's
    // keys run out by their time to live. Being hex, it cannot contain the ':' and '|' that the
    // scripts use as separators.
    std::random_device rd;
    nodeId_ = randomHex(rd, 1);
    // Non-blocking, so that reading it with nothing pending returns at once. If creation fails the
    // descriptor is negative and its uses are skipped; answers are then found through `answered_`
    // alone.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The worker writes to the descriptor in answer(), so it has to be joined before the descriptor is
// closed.
RedisDirectory::~RedisDirectory() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Does nothing while a worker exists. `stopping_` is reset without the lock because no thread is
// there yet to read it. `thread_` itself has no lock, so start() and stop() belong to one
// controlling thread.
void RedisDirectory::start() {
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

// Blocks until the worker has gone through the requests already queued, so a Deregister queued
// just before is still tried. That can take as long as the command timeouts of what is left.
void RedisDirectory::stop() {
    if (!thread_.joinable()) return;
    {
        // Setting the flag under the mutex keeps it from falling between the worker's check of its
        // wait condition and its going to sleep, where the notification would be lost.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Returns at once; the result comes later through take(). A request with id 0 gets no reply of its
// own. Order is kept, which matters for a code claimed before its room is put.
void RedisDirectory::request(DirectoryRequest r) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(r));
    }
    wake_.notify_one();
}

// Appends to `out` and leaves what is there. The flag is cleared before the answers are moved: one
// added in between sets it again, so at worst the next pass looks at an empty list, and no answer
// is missed.
void RedisDirectory::take(std::vector<DirectoryAnswer>& out) {
    // Asked on every pass of the server's loop: most passes find nothing, and cost no system call
    // and no lock for it.
    if (!answered_.exchange(false, std::memory_order_acq_rel)) return;
    // One read returns the eventfd's whole count and sets it to zero, however many answers were
    // written. The odd `(void)!` silences the warning about an unused result.
    uint64_t n = 0;
    if (wakeFd_ >= 0) (void)!::read(wakeFd_, &n, sizeof n);
    std::lock_guard lock(mutex_);
    for (auto& a : answers_) out.push_back(std::move(a));
    answers_.clear();
}

// The flag is set while the lock is held, after the push, so whoever sees it finds the answer in
// the list. The write to the descriptor wakes a loop that is waiting on it and needs no lock.
void RedisDirectory::answer(DirectoryAnswer a) {
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(a));
        answered_.store(true, std::memory_order_release);
    }
    uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

// The worker's loop: wait for requests or the next connection attempt, connect if down, carry out
// the batch, leave when told to. The link is a local, so no other thread touches it and it closes
// when the loop ends.
void RedisDirectory::run() {
    Redis redis;
    bool up = false;
    std::string lastError;  // the last cause of trouble said in the log
    auto nextAttempt = std::chrono::steady_clock::now();
    for (;;) {
        std::deque<DirectoryRequest> batch;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            // While down, the wait ends at the next attempt, or earlier when requests arrive, so
            // they are failed promptly. While up, the one second only bounds the sleep: an idle
            // link is not probed, and its loss shows at the next command.
            auto until = up ? std::chrono::steady_clock::now() + std::chrono::seconds(1) : nextAttempt;
            wake_.wait_until(lock, until, [&] { return stopping_ || !queue_.empty(); });
            // Taking the whole queue in one swap lets requests be added while Redis is being
            // waited for. `stopping` is copied under the same lock because the flag is shared.
            batch.swap(queue_);
            stopping = stopping_;
        }
        // Connecting comes before the batch, so requests that arrived while down still go through
        // if this attempt succeeds.
        if (!up && std::chrono::steady_clock::now() >= nextAttempt) {
            // The next attempt is timed from the start of this one, not from its failure: with 2
            // seconds between attempts and a connect that takes 1.5, the next follows 0.5 s later.
            // The cast is needed since fractional seconds do not convert implicitly to the clock's
            // integer ticks.
            nextAttempt = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                  std::chrono::duration<double>(config_.reconnectSeconds));
            if (redis.open(config_.url, config_.timeoutMs)) {
                up = true;
                lastError.clear();
                answer({DirectoryAnswer::Kind::Up, 0, DirectoryAnswer::Outcome::Done, {}, {}, {}, {}, "connected to " + config_.url.text()});
            } else if (redis.error != lastError) {
                // Said once per change of cause, not at every attempt.
                answer({DirectoryAnswer::Kind::Down, 0, DirectoryAnswer::Outcome::Failed, {}, {}, {}, {},
                        "cannot reach " + config_.url.text() + ": " + redis.error});
                lastError = redis.error;
            }
        }
        for (auto& r : batch) {
            // Covers both a link that was down from the start and one lost earlier in this batch.
            // Such requests are failed, not kept for later, and a sync after reconnecting is what
            // restores the node's rooms.
            if (!redis.ctx) {
                if (r.id) answer({DirectoryAnswer::Kind::Reply, r.id, DirectoryAnswer::Outcome::Failed});
                continue;
            }
            carryOut(redis, r);
            // carryOut() sends no reply when the link broke under it, so the Failed reply is given
            // here and the request still gets one answer. Whether Redis ran the script before the
            // loss is unknown.
            if (!redis.ctx) {
                up = false;
                lastError = redis.error;
                answer({DirectoryAnswer::Kind::Down, 0, DirectoryAnswer::Outcome::Failed, {}, {}, {}, {},
                        "lost " + config_.url.text() + ": " + redis.error});
                if (r.id) answer({DirectoryAnswer::Kind::Reply, r.id, DirectoryAnswer::Outcome::Failed});
                // The first attempt after a loss is made at once, on the next turn of the loop. As
                // `lastError` holds the cause just reported, a retry failing with the same text
                // adds no second Down.
                nextAttempt = std::chrono::steady_clock::now();
            }
        }
        if (stopping) {
            std::lock_guard lock(mutex_);
            // A request can arrive while the batch is being worked on; the loop goes round again
            // for it before it ends.
            if (queue_.empty()) break;
        }
    }
}

// Runs one request as one script and turns the script's words into an outcome. Numbers go out as
// text because script arguments are strings. The link may be closed on return; the caller has to
// check `redis.ctx`.
void RedisDirectory::carryOut(Redis& redis, const DirectoryRequest& r) {
    using Kind = DirectoryRequest::Kind;
    using Outcome = DirectoryAnswer::Outcome;
    const std::string ttl = std::to_string(config_.nodeTtlMs);
    const std::string resv = std::to_string(config_.reservationMs);
    const std::string keep = std::to_string(config_.reservationMs);  // an expired token is told from a forged one this long
    const std::string& id = nodeId_;
    DirectoryAnswer a;
    a.kind = DirectoryAnswer::Kind::Reply;
    a.id = r.id;
    // Makes both kinds of failure an empty list, so each case below tests one thing. An error
    // reply also sets Failed and its text; a lost connection sets nothing, since that answer is
    // then dropped in favour of the one from run().
    auto reply = [&](std::optional<std::vector<std::string>> got) -> std::vector<std::string> {
        if (!got) return {};
        if (!got->empty() && (*got)[0].rfind("ERR:", 0) == 0) {
            a.outcome = Outcome::Failed;
            a.reason = (*got)[0].substr(4);
            return {};
        }
        return *got;
    };
    // Reads the common result of Reserve, ReserveCode and Place. Local means the seat is on this
    // node and already counted, with no token needed; Remote carries the address and the token to
    // present there.
    auto seatAnswer = [&](const std::vector<std::string>& v) {
        if (v.empty()) return;
        if (v[0] == "local" && v.size() >= 2) {
            a.outcome = Outcome::Local;
            a.room = v[1];
        } else if (v[0] == "remote" && v.size() >= 4) {
            a.outcome = Outcome::Remote;
            a.room = v[1];
            a.address = v[2];
            a.token = v[3];
        } else if (v[0] == "none" || v[0] == "unknown") {
            a.outcome = Outcome::None;
        } else {
            // What remains is the script's own word for refusing: "version", "full" or "closed".
            // They are tested in that order, so a full room that is also closed reports "full".
            a.outcome = Outcome::Refused;
            a.reason = v[0];
        }
    };
    switch (r.kind) {
    case Kind::Heartbeat: {
        // Renews the node, its rooms and their codes, and gives back seats whose tokens ran out.
        // With 5 taken and 2 expired tokens pending, `taken` becomes 3, the room may return to the
        // open index, and the second element is 2.
        auto v = reply(redis.script(kHeartbeat, {id, config_.publicAddress, std::to_string(r.players), std::to_string(r.capacity), ttl}));
        if (v.size() >= 2) {
            a.outcome = Outcome::Done;
            a.expired = std::stoull(v[1]);
            // The node's key was missing: it is new, its time ran out, or Redis lost its data. The
            // wish for a sync is queued ahead of the heartbeat's own reply and has id 0, as nobody
            // asked for it.
            if (v[0] == "1") answer({DirectoryAnswer::Kind::SyncWanted, 0, Outcome::Done});
        }
        break;
    }
    case Kind::Sync: {
        std::vector<std::string> args{id, config_.publicAddress, std::to_string(r.players), std::to_string(r.capacity), ttl,
                                      std::to_string(r.rooms.size())};
        for (auto& room : r.rooms) {
            // Seven values a room, in the order the script reads them: the first room fills ARGV 7
            // to 13, the second starts at 14. Adding a field means changing the stride and offsets
            // in the script too.
            args.insert(args.end(), {room.name, room.version, std::to_string(room.maxPlayers), std::to_string(room.taken),
                                     std::to_string(room.players), room.open ? "1" : "0", room.code});
        }
        auto got = redis.script(kSync, std::move(args));
        // An empty list is success here, as no code was lost, so the test used by the other cases
        // would not do. Only failures are handed to reply(), for the outcome and reason it sets.
        if (got && (got->empty() || (*got)[0].rfind("ERR:", 0) != 0)) {
            a.outcome = Outcome::Done;
            for (auto& code : *got) a.reason += (a.reason.empty() ? "" : " ") + code;  // codes another node holds now
        } else {
            reply(std::move(got));
        }
        break;
    }
    case Kind::PutRoom: {
        const DirectoryRoom& m = r.room;
        // Writes the room but does not take its code: the `code:` key comes from ClaimCode or
        // Sync, so the claim has to be made first.
        auto v = reply(redis.script(kPutRoom, {id, ttl, m.name, m.version, std::to_string(m.maxPlayers), std::to_string(m.taken),
                                               std::to_string(m.players), m.open ? "1" : "0", m.code}));
        if (!v.empty()) a.outcome = Outcome::Done;
        break;
    }
    case Kind::RoomChanged: {
        const DirectoryRoom& m = r.room;
        // `taken` is changed by a difference, not overwritten, so seats that other nodes reserved
        // in the meantime stay counted. A room missing from the directory returns 0, which is Done
        // as well: Done means that the script ran.
        auto v = reply(redis.script(kRoomChanged, {id, m.name, std::to_string(r.delta), std::to_string(m.players), m.open ? "1" : "0"}));
        if (!v.empty()) a.outcome = Outcome::Done;
        break;
    }
    case Kind::RemoveRoom: {
        auto v = reply(redis.script(kRemoveRoom, {id, r.room.name}));
        if (!v.empty()) a.outcome = Outcome::Done;
        break;
    }
    case Kind::ClaimCode: {
        // The key is set only if absent, so of two nodes claiming one code a single one gets 1. It
        // lasts one ttl; heartbeats renew it only once the room is stored with that code.
        auto v = reply(redis.script(kClaimCode, {id, r.room.name, r.code, ttl}));
        if (!v.empty()) {
            a.outcome = v[0] == "1" ? Outcome::Done : Outcome::Refused;
            if (v[0] != "1") a.reason = "taken";
        }
        break;
    }
    // Looks at up to 64 rooms of the version, oldest first, and drops stale entries on the way.
    // Taking the last seat also unlists the room: max 8 with 7 taken goes to 8.
    case Kind::Reserve: seatAnswer(reply(redis.script(kReserve, {id, r.room.version, r.token, resv, keep}))); break;
    case Kind::ReserveCode: seatAnswer(reply(redis.script(kReserveCode, {id, r.code, r.room.version, r.token, resv, keep}))); break;
    case Kind::Place: {
        // Chooses the lowest share of players to capacity among nodes with space: 10 of 50 beats
        // 30 of 100. A tie goes to the asking node.
        auto v = reply(redis.script(kPlace, {id, r.token, resv, keep, std::to_string(r.room.maxPlayers), r.isPrivate ? "1" : "0"}));
        // Place answers "local" with no room name, as the room is yet to be made; seatAnswer()
        // expects a name after that word and would take this for a refusal.
        if (!v.empty() && v[0] == "local") a.outcome = Outcome::Local;
        else seatAnswer(v);
        break;
    }
    case Kind::Use: {
        // A token works once: the script deletes it on use, even when it has expired. One meant
        // for another node is left in place and answers "elsewhere".
        auto v = reply(redis.script(kUse, {id, r.token}));
        if (v.empty()) break;
        if (v[0] == "seat" && v.size() >= 2) {
            a.outcome = Outcome::Seat;
            a.room = v[1];
        } else if (v[0] == "create" && v.size() >= 4) {
            a.outcome = Outcome::Create;
            a.maxPlayers = std::atoi(v[2].c_str());
            a.isPrivate = v[3] == "1";
        } else {
            a.outcome = Outcome::Refused;
            a.reason = v[0];
            // The "1" says that this call is the one to count the expiry. If a heartbeat had
            // already swept the token and given the seat back, the script returns 0, so the same
            // expiry is not reported twice.
            if (v[0] == "expired" && v.size() >= 2 && v[1] == "1") a.expired = 1;
        }
        break;
    }
    case Kind::Deregister: {
        auto v = reply(redis.script(kDeregister, {id}));
        if (!v.empty()) a.outcome = Outcome::Done;
        break;
    }
    }
    // After a lost link nothing is sent here, because run() sends the failure; otherwise the
    // request would be answered twice.
    if (r.id && redis.ctx) answer(std::move(a));
}

// ---------------------------------------------------------------------------------------------
// castle-rooms --list

bool listDirectory(const DirectoryUrl& url, uint32_t timeoutMs, std::ostream& out, std::string& error) {
    RedisLink redis;
    if (!redis.open(url, timeoutMs)) {
        error = "cannot reach " + url.text() + ": " + redis.error;
        return false;
    }
    // Reads only; a node whose key has run out is gone, whatever else of it is left.
    auto failed = [&] {
        if (!redis.ctx || !redis.error.empty()) {
            error = url.text() + ": " + (redis.error.empty() ? "no answer" : redis.error);
            return true;
        }
        return false;
    };
    auto hash = [&](const std::string& key) {
        std::vector<std::pair<std::string, std::string>> fields;
        auto v = redis.strings({"HGETALL", key});
        // HGETALL comes back as a flat list of field, value, field, value. A missing key gives an
        // empty list, which the loops below use to skip nodes and rooms that expired between two
        // reads.
        for (size_t i = 0; i + 1 < v.size(); i += 2) fields.push_back({v[i], v[i + 1]});
        return fields;
    };
    auto number = [](const std::string& s) { return std::atoll(s.c_str()); };
    redis.error.clear();
    std::vector<std::string> nodes = redis.strings({"SMEMBERS", "castle:nodes"});
    // Set members come in no particular order; sorting keeps the output the same from run to run.
    std::sort(nodes.begin(), nodes.end());
    std::vector<nlohmann::json> roomLines;
    for (const std::string& id : nodes) {
        if (failed()) return false;
        auto node = hash("castle:node:" + id);
        if (node.empty()) continue;
        nlohmann::json n{{"node", id}};
        std::string address;
        for (auto& [k, v] : node) {
            if (k == "address") n["address"] = address = v;
            else n[k] = number(v);
        }
        auto names = redis.strings({"SMEMBERS", "castle:rooms:" + id});
        std::sort(names.begin(), names.end());
        int rooms = 0;
        for (const std::string& name : names) {
            auto room = hash("castle:room:" + id + ":" + name);
            if (room.empty()) continue;
            nlohmann::json j{{"room", name}, {"node", id}, {"address", address}};
            // Fields arrive in any order, so both numbers are collected first and the free seats
            // worked out after the loop.
            long long max = 0, taken = 0;
            for (auto& [k, v] : room) {
                if (k == "version") j["version"] = v;
                else if (k == "open") j["open"] = v == "1";
                else if (k == "players") j["players"] = number(v);
                else if (k == "max") max = number(v);
                else if (k == "taken") taken = number(v);
                else if (k == "code") j["private"] = !v.empty();  // the code itself is for the friends it was given to
            }
            j["seats"] = max;
            // Max 8 with 3 taken gives 5 free; a count above the maximum shows as 0, not as a
            // negative number.
            j["seatsFree"] = std::max(0LL, max - taken);
            roomLines.push_back(std::move(j));
            ++rooms;
        }
        n["rooms"] = rooms;
        out << n.dump() << '\n';
    }
    if (failed()) return false;
    for (auto& j : roomLines) out << j.dump() << '\n';
    return true;
}

} // namespace cb::rooms
