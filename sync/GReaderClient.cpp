/*
 * Speaks the Google Reader web API to a feed server: it logs in, lists subscriptions, folders and
 * item ids, fetches articles, and edits subscriptions and item states. Each request passes through
 * Call, which builds the URL from m_apiUrl, adds the login's auth value and sorts a failure into
 * m_last. Login comes first, as it settles both m_apiUrl and m_auth. Reads use Call directly;
 * edits go through Write, which adds a second token, fetched when missing and renewed once when
 * stale. A FALSE result leaves its reason in m_last.
 */
#include "sync/GReaderClient.h"

#include <atomic>
#include "base/Utf8Text.h"
#include "sync/ServerJson.h"

using nlohmann::json;

// Stream names of the API; the "-" stands for the logged-in user, so no user id has to be known.
const char kGReaderReadingList[] = "user/-/state/com.google/reading-list";
const char kGReaderStarred[] = "user/-/state/com.google/starred";
const char kGReaderRead[] = "user/-/state/com.google/read";

namespace {

const size_t kDefaultReplyCap = 32u * 1024 * 1024;
// Shared by all clients in the process and read by Call for each request; atomic, so it can be set
// while another thread fetches.
std::atomic<size_t> g_replyCap{kDefaultReplyCap};

// The long form of an item id: this prefix, then exactly sixteen hex digits.
const char kLongIdPrefix[] = "tag:google.com,2005:reader/item/";
const char kLabelPrefix[] = "user/-/label/";
const std::wstring kApiPath = L"api/greader.php";

// Form and query values: everything but the unreserved characters escaped.
std::string Escaped(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that a byte from 0x80 up gives c >> 4 in the range 0 to 15 and not a negative
    // index. The UTF-8 byte 0xC3 becomes "%C3", a space "%20".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Appends one name=value pair, with "&" before it unless the form is still empty. Only the value
// is escaped, so the name must be plain already.
void AddField(std::string* form, const char* name, const std::string& value)
{
    if (!form->empty())
        *form += '&';
    *form += name;
    *form += '=';
    *form += Escaped(value);
}

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    // The length is compared first, because the subtraction would wrap around for a text shorter
    // than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    // Text of nothing but white space has no first position, and comes back empty.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A token goes into a header or a form as it came: printable ASCII, no space.
bool IsPlainToken(const std::string& text)
{
    if (text.empty() || text.size() > 1024)
        return false;
    // Bytes from 0x80 up fail as well, whether char is signed (negative, so below 0x20) or
    // unsigned (above 0x7E). With line breaks refused too, a token cannot end its header line
    // early.
    for (char c : text)
        if (c <= 0x20 || c > 0x7E)
            return false;
    return true;
}

// "user/-/label/News" -> "News"; a label that comes as a plain name stays.
std::wstring LabelName(const std::string& label)
{
    // The -1 leaves out the terminating zero that sizeof counts.
    const size_t prefix = sizeof(kLabelPrefix) - 1;
    return WideOfUtf8(label.compare(0, prefix, kLabelPrefix) == 0 ? label.substr(prefix) : label);
}

// Returns a pointer into the given object, valid only while that object lives unchanged. Null
// stands for both an absent member and a value that is no object, so replies of an unexpected
// shape can be probed without an exception.
const json* Member(const json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A member of another type counts as missing: both give an empty string.
std::string StringMember(const json& object, const char* name)
{
    const json* value = Member(object, name);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The "href" of the first entry of a list of links.
std::wstring FirstHref(const json& item, const char* name)
{
    const json* links = Member(item, name);
    return links && links->is_array() && !links->empty() ? TextMember((*links)[0], "href") : std::wstring();
}

// Takes a time as a JSON integer or as a string of digits. 0 means absent or unreadable, which
// ReadContents uses to fall back from one member to another.
LONGLONG SecondsMember(const json& item, const char* name)
{
    const json* value = Member(item, name);
    if (value && value->is_number_integer())
        return value->get<LONGLONG>();
    // An id is unsigned, so the upper bound keeps the cast to LONGLONG from turning a huge value
    // negative.
    ServerItemId n = 0;
    if (value && value->is_string() && ItemIdOf(*value, &n) && n <= 0x7FFFFFFFFFFFFFFFull)
        return static_cast<LONGLONG>(n);
    return 0;
}

// An item's id: a string in either form, or a plain number.
bool IdMember(const json& object, ServerItemId* id)
{
    const json* value = Member(object, "id");
    if (!value)
        return false;
    return value->is_string() ? GReaderItemIdOf(value->get_ref<const std::string&>(), id) : ItemIdOf(*value, id);
}

// Header names are compared without regard to case, as HTTP requires.
bool HasHeader(const CFetchResult& result, const char* name)
{
    for (const auto& field : result.fields)
        if (_stricmp(field.first.c_str(), name) == 0)
            return true;
    return false;
}

} // namespace

// Reads both forms of an id: the prefix with sixteen hex digits, or else a decimal number. After
// the prefix, "000000000000001F" gives 31. A long form that fails leaves *id at 0.
bool GReaderItemIdOf(const std::string& text, ServerItemId* id)
{
    *id = 0;
    const size_t prefix = sizeof(kLongIdPrefix) - 1;
    if (text.compare(0, prefix, kLongIdPrefix) != 0)
        return DecimalIdOf(text, id);
    // Sixteen digits of four bits fill the 64-bit id exactly, so the shift below cannot lose a
    // digit.
    if (text.size() != prefix + 16)
        return false;
    ServerItemId n = 0;
    for (size_t i = prefix; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        n = n << 4 | static_cast<ServerItemId>(digit);
    }
    *id = n;
    return true;
}

// The reverse of GReaderItemIdOf: 31 becomes the prefix and "000000000000001f". The zero padding
// matters, since the reader accepts no other length.
std::string GReaderLongItemId(ServerItemId id)
{
    char hex[17];
    snprintf(hex, sizeof(hex), "%016llx", id);
    return kLongIdPrefix + std::string(hex);
}

void CGReaderClient::SetReplyCap(size_t bytes)
{
    // Zero brings back the default cap. The new value holds from the next request on, for every
    // client.
    g_replyCap = bytes ? bytes : kDefaultReplyCap;
}

CGReaderClient::CGReaderClient(const std::wstring& server) : m_given(server)
{
    // Paths given to Call begin with a slash, so trailing ones are dropped here to avoid a double
    // slash in the URL.
    while (!m_given.empty() && m_given.back() == L'/')
        m_given.pop_back();
    m_apiUrl = m_given;
}

// Sets only the failure kind and leaves the other fields of m_last; returning FALSE lets callers
// end with "return Fail(...)".
BOOL CGReaderClient::Fail(ServerFailure failure)
{
    m_last.failure = failure;
    return FALSE;
}

// Sends one request: a POST when form is given, which must be escaped already. TRUE means the
// reply is in body; otherwise m_last tells why, from an address that cannot be split to a refused
// login.
BOOL CGReaderClient::Call(const std::string& path, const std::string* form, std::string* body)
{
    // Cleared before each request, so that the error and the stale-token flag describe this call
    // alone; Write bases its retry on both.
    m_last = CServerError();
    m_badToken = false;
    body->clear();
    const std::wstring url = m_apiUrl + WideOfUtf8(path);
    WCHAR host[261];
    const WCHAR* object = nullptr;
    // The split only checks the address here; one that fails is never sent and does not count in
    // m_requests.
    if (!CHttpFetcher::SplitUrl(url.c_str(), host, &object, nullptr))
        return Fail(ServerFailure::Address);
    CFetchRequest request;
    request.url = url.c_str();
    if (form) {
        request.method = "POST";
        request.postBody = *form;
        request.contentType = "application/x-www-form-urlencoded";
    }
    // Empty while logging in, since Login calls Logout first; the login request therefore carries
    // no authorization.
    if (!m_auth.empty())
        request.authorization = "GoogleLogin auth=" + m_auth;
    std::string refusal;
    request.errorBody = &refusal;
    request.memoryBody = body;
    request.maxBodyBytes = g_replyCap;
    CFetchResult result;
    ++m_requests;
    const int done = CHttpFetcher::Fetch(request, &result);
    // The request held the secrets; it goes now.
    SecureZeroMemory(&request.authorization[0], request.authorization.size());
    if (done)
        return TRUE;
    m_last.status = result.status;
    // A 401 has two meanings, told apart by the header: with it the edit token went stale, without
    // it the login itself is not accepted.
    if (result.error == FetchError::HttpStatus && result.status == 401) {
        m_badToken = HasHeader(result, "Google-Bad-Token");
        return Fail(ServerFailure::Login);
    }
    // The text the server sends with a 400 is kept as its own explanation. Other statuses and
    // broken transfers fall through to Transfer, with the cause in m_last.transfer.
    if (result.error == FetchError::HttpStatus && result.status == 400) {
        m_last.serverError = WideOfUtf8(Trimmed(refusal));
        return Fail(ServerFailure::Refused);
    }
    m_last.transfer = result.error;
    return Fail(ServerFailure::Transfer);
}

BOOL CGReaderClient::TryLogin(const std::string& form)
{
    std::string body;
    if (!Call("/accounts/ClientLogin", &form, &body)) {
        // A name the server cannot take for one (FreshRSS: 400) is a wrong user.
        if (m_last.failure == ServerFailure::Refused)
            m_last.failure = ServerFailure::Login;
        return FALSE;
    }
    // Lines of "Name=value": SID, LSID and Auth, which is the one that counts.
    size_t start = 0;
    // The last line may lack its line break. In "SID=a\nAuth=b" the second line starts at 6 and
    // ends at the size, 12; had it not matched, start would become 13 and end the loop.
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string line = Trimmed(body.substr(start, end - start));
        // An Auth value that is empty or holds odd characters is passed over, and the search goes
        // on with the next line.
        if (line.compare(0, 5, "Auth=") == 0 && IsPlainToken(line.substr(5))) {
            m_auth = line.substr(5);
            SecureZeroMemory(&body[0], body.size());
            return TRUE;
        }
        start = end + 1;
    }
    SecureZeroMemory(body.empty() ? nullptr : &body[0], body.size());
    // A reply without an Auth line is probably no API at all; Login takes this failure as the sign
    // to try the longer address.
    return Fail(ServerFailure::NotJson);
}

// Tries the address as given, then once more with the API path added. The form holds the password,
// so it is built once, used for both attempts and wiped before returning.
BOOL CGReaderClient::Login(const std::wstring& user, const std::wstring& password)
{
    Logout();
    std::string form;
    AddField(&form, "Email", Utf8Of(user));
    AddField(&form, "Passwd", Utf8Of(password));
    // An earlier Login may have left the longer address here.
    m_apiUrl = m_given;
    BOOL done = TryLogin(form);
    // Not the API there (a page, a redirection to one, 404): perhaps the
    // address of the whole FreshRSS, whose API lives under it.
    const bool notApi = !done && (m_last.failure == ServerFailure::NotJson ||
                                  (m_last.failure == ServerFailure::Transfer &&
                                   m_last.transfer == FetchError::HttpStatus && m_last.status != 401));
    if (notApi && !EndsWith(m_given, L".php")) {
        m_apiUrl = m_given + L"/" + kApiPath;
        done = TryLogin(form);
        if (!done)
            m_apiUrl = m_given;
    }
    SecureZeroMemory(&form[0], form.size());
    return done;
}

void CGReaderClient::Logout()
{
    // Wiped before clear(), which only sets the length and would leave the characters in memory.
    // Nothing is sent to the server.
    if (!m_auth.empty())
        SecureZeroMemory(&m_auth[0], m_auth.size());
    if (!m_token.empty())
        SecureZeroMemory(&m_token[0], m_token.size());
    m_auth.clear();
    m_token.clear();
}

// Fetches the token that edits must carry besides the login's auth value. The reply is the bare
// token, not JSON.
BOOL CGReaderClient::FetchToken()
{
    std::string body;
    if (!Call("/reader/api/0/token", nullptr, &body))
        return FALSE;
    const std::string token = Trimmed(body);
    if (!IsPlainToken(token))
        return Fail(ServerFailure::NotJson);
    m_token = token;
    return TRUE;
}

// Posts an edit with the token as its first field "T". The form must be escaped and not empty.
// With a stale token, the first pass gets a 401 marked as such and clears m_token; the second
// fetches a new one and sends the same form again.
BOOL CGReaderClient::Write(const std::string& path, const std::string& form, std::string* body)
{
    // A token lasts; when the server says it went stale, one more is asked
    // for once, and a second refusal is the login's.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_token.empty() && !FetchToken())
            return FALSE;
        std::string signedForm;
        AddField(&signedForm, "T", m_token);
        signedForm += '&' + form;
        const BOOL done = Call(path, &signedForm, body);
        // Other failures return at once, so an edit is repeated only after the server refused its
        // token.
        if (done || !(m_last.failure == ServerFailure::Login && m_badToken))
            return done;
        m_token.clear();
    }
    // Reached when the second token was refused too; m_last still says Login from that call.
    return FALSE;
}

BOOL CGReaderClient::ListSubscriptions(std::vector<CServerFeed>* feeds)
{
    feeds->clear();
    std::string body;
    if (!Call("/reader/api/0/subscription/list?output=json", nullptr, &body))
        return FALSE;
    // The list pointer below points into doc, so doc has to outlive the loop.
    json doc;
    const json* list = nullptr;
    if (!ParseServerJson(body, &doc) || !(list = Member(doc, "subscriptions")) || !list->is_array())
        return Fail(ServerFailure::NotJson);
    for (const json& s : *list) {
        CServerFeed feed;
        feed.id = StringMember(s, "id");
        feed.url = TextMember(s, "url");
        // An entry without an id or a URL is left out, and the rest of the list still counts.
        if (feed.id.empty() || feed.url.empty())
            continue;
        feed.title = TextMember(s, "title");
        const json* categories = Member(s, "categories");
        // A server may put a feed in several categories; the first one becomes its folder. Its
        // label is preferred, and its id with the prefix cut off serves when there is none.
        if (categories && categories->is_array() && !categories->empty()) {
            const json& first = (*categories)[0];
            const std::string label = StringMember(first, "label");
            feed.folder = !label.empty() ? WideOfUtf8(label) : LabelName(StringMember(first, "id"));
        }
        feeds->push_back(std::move(feed));
    }
    return TRUE;
}

BOOL CGReaderClient::ListFolders(std::vector<std::wstring>* folders)
{
    folders->clear();
    std::string body;
    if (!Call("/reader/api/0/tag/list?output=json", nullptr, &body))
        return FALSE;
    json doc;
    const json* tags = nullptr;
    if (!ParseServerJson(body, &doc) || !(tags = Member(doc, "tags")) || !tags->is_array())
        return Fail(ServerFailure::NotJson);
    for (const json& t : *tags) {
        const std::string id = StringMember(t, "id");
        // Servers that tell kinds apart mark a label of items "tag".
        if (id.compare(0, sizeof(kLabelPrefix) - 1, kLabelPrefix) == 0 && StringMember(t, "type") != "tag")
            folders->push_back(LabelName(id));
    }
    return TRUE;
}

// An empty folder or title is not sent at all. The folder "News" goes out as the label
// "user/-/label/News", the reverse of LabelName, and is then escaped.
BOOL CGReaderClient::EditSubscription(const char* action, const std::string& stream, const std::wstring& folder,
                                      const std::wstring& title)
{
    std::string form;
    AddField(&form, "ac", action);
    AddField(&form, "s", stream);
    if (!folder.empty())
        AddField(&form, "a", kLabelPrefix + Utf8Of(folder));
    if (!title.empty())
        AddField(&form, "t", Utf8Of(title));
    std::string body;
    if (!Write("/reader/api/0/subscription/edit", form, &body))
        return FALSE;
    // Success is the bare word "OK"; a 200 with other text, such as an HTML page, counts as a
    // failure.
    return Trimmed(body) == "OK" ? TRUE : Fail(ServerFailure::NotJson);
}

// Collects the ids of a stream page by page, leaving out items that are also in the exclude stream
// when one is given. On FALSE, ids may hold the pages read so far, so it is no complete list.
BOOL CGReaderClient::ItemIds(const char* stream, const char* exclude, std::vector<ServerItemId>* ids)
{
    ids->clear();
    std::string continuation;
    for (;;) {
        std::string query = "/reader/api/0/stream/items/ids?output=json&s=" + Escaped(stream) +
                            "&n=" + std::to_string(kIdsPerPage);
        if (exclude)
            query += "&xt=" + Escaped(exclude);
        if (!continuation.empty())
            query += "&c=" + Escaped(continuation);
        std::string body;
        if (!Call(query, nullptr, &body))
            return FALSE;
        json doc;
        const json* refs = nullptr;
        if (!ParseServerJson(body, &doc) || !(refs = Member(doc, "itemRefs")) || !refs->is_array())
            return Fail(ServerFailure::NotJson);
        // An id that is not one is refused with its reply: kept, it would
        // stand for some other item.
        for (const json& ref : *refs) {
            ServerItemId id = 0;
            if (!IdMember(ref, &id))
                return Fail(ServerFailure::NotJson);
            ids->push_back(id);
        }
        const std::string next = StringMember(doc, "continuation");
        // A page that brought nothing, or the same place again, ends the list.
        if (next.empty() || next == continuation || refs->empty())
            return TRUE;
        continuation = next;
    }
}

// Fetches count articles from ids[first] on and appends them to items, in the order of the reply.
// The number received is not compared with count, so callers must match articles by id.
BOOL CGReaderClient::ReadContents(const std::vector<ServerItemId>& ids, size_t first, size_t count,
                                  std::vector<CServerArticle>* items)
{
    std::string form;
    for (size_t i = first; i < first + count; ++i)
        AddField(&form, "i", std::to_string(ids[i]));
    std::string body;
    if (!Call("/reader/api/0/stream/items/contents?output=json", &form, &body)) {
        // Texts of up to half a megabyte each: a batch that is too much for
        // one reply goes again in halves.
        if (count > 1 && m_last.failure == ServerFailure::Transfer && m_last.transfer == FetchError::TooLarge)
            return ReadContents(ids, first, count / 2, items) &&
                   ReadContents(ids, first + count / 2, count - count / 2, items);
        return FALSE;
    }
    json doc;
    const json* list = nullptr;
    if (!ParseServerJson(body, &doc) || !(list = Member(doc, "items")) || !list->is_array())
        return Fail(ServerFailure::NotJson);
    body.clear();
    for (const json& item : *list) {
        CServerArticle article;
        if (!IdMember(item, &article.id))
            return Fail(ServerFailure::NotJson);
        article.title = TextMember(item, "title");
        article.link = FirstHref(item, "alternate");
        if (article.link.empty())
            article.link = FirstHref(item, "canonical");
        article.author = TextMember(item, "author");
        // "content" where the server sends the whole text, "summary" where
        // it sends what the feed called one (FreshRSS: its whole text).
        const json* content = Member(item, "content");
        // A "content" that is no object, such as a plain string, also gives way to "summary". With
        // neither, the article's text stays empty.
        if (!content || !content->is_object())
            content = Member(item, "summary");
        if (content)
            article.content = TextMember(*content, "content");
        if (const json* origin = Member(item, "origin")) {
            article.feedId = StringMember(*origin, "streamId");
            article.feedTitle = TextMember(*origin, "title");
        }
        article.updated = SecondsMember(item, "updated");
        // Stays 0 when the item has neither time.
        if (article.updated == 0)
            article.updated = SecondsMember(item, "published");
        items->push_back(std::move(article));
    }
    return TRUE;
}

// Appends to items without clearing it; after a failure the articles of earlier batches are still
// there. An empty list of ids sends nothing and succeeds.
BOOL CGReaderClient::ItemContents(const std::vector<ServerItemId>& ids, std::vector<CServerArticle>* items)
{
    for (size_t first = 0; first < ids.size(); first += kItemsPerContents) {
        // The last batch takes what is left: were the batch size 50, 120 ids would go as 50, 50
        // and 20.
        const size_t count = ids.size() - first < kItemsPerContents ? ids.size() - first : kItemsPerContents;
        if (!ReadContents(ids, first, count, items))
            return FALSE;
    }
    return TRUE;
}

// Adds or removes a state on the items, in batches. Since a failure stops between batches, done
// (which may be null) tells how many ids from the front the server has confirmed.
BOOL CGReaderClient::EditTag(const std::vector<ServerItemId>& ids, const char* state, bool add, size_t* done)
{
    if (done)
        *done = 0;
    for (size_t first = 0; first < ids.size(); first += kIdsPerEdit) {
        const size_t count = ids.size() - first < kIdsPerEdit ? ids.size() - first : kIdsPerEdit;
        std::string form;
        AddField(&form, add ? "a" : "r", state);
        for (size_t i = first; i < first + count; ++i)
            AddField(&form, "i", std::to_string(ids[i]));
        std::string body;
        if (!Write("/reader/api/0/edit-tag", form, &body))
            return FALSE;
        if (Trimmed(body) != "OK")
            return Fail(ServerFailure::NotJson);
        // Counted only after the server's "OK", so a failed batch is not included.
        if (done)
            *done += count;
    }
    return TRUE;
}
