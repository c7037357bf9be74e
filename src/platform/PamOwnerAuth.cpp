/*
 * Checks the user's password against PAM without blocking the main thread. evaluate() files the
 * request in m_pending and shows the prompt, verify() hands the password to a detached thread that
 * runs runCheck(), and the outcome comes back as a queued call to checked(), which either asks for
 * another try or finishes the request. The thread reaches the object through Link alone and works
 * on its own copy of the password. A request leaves m_pending just before its reply is called, so
 * no reply is called twice.
 */
#include "platform/PamOwnerAuth.h"
#include "platform/SecureMemory.h"

#include "platform/PasswordPrompt.h"

#include <QFileInfo>
#include <QPointer>

#include <openssl/crypto.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <pwd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

// Outlives the object for as long as a check still runs. The mutex keeps the destructor from
// slipping in between a worker's look at owner and its post to it.
struct PamOwnerAuth::Link
{
    std::mutex mutex;
    PamOwnerAuth *owner = nullptr;
};

namespace {

QByteArray currentUserName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system names no size; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name || !*found->pw_name)
        return {};
    return QByteArray(found->pw_name);
}

// libpam, loaded when the owner is first checked rather than at every start: most runs never ask.
struct Pam
{
    decltype(&::pam_start) start = nullptr;
    decltype(&::pam_end) end = nullptr;
    decltype(&::pam_authenticate) authenticate = nullptr;
    decltype(&::pam_acct_mgmt) acctMgmt = nullptr;
    decltype(&::pam_strerror) strerror = nullptr;
    QString failure; // why it could not be loaded; empty once it is
};

template <typename Function> void resolve(Function &function, const char *name)
{
    // Looked up in the global scope, so that a library preloaded in front of PAM comes first, as
    // with a link to libpam (the tests' pam_wrapper).
    function = reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

const Pam &pam()
{
    // Loaded once per process, even if the main thread and a worker come here together; a failure
    // is kept as well and not tried again.
    static const Pam loaded = [] {
        Pam found;
        // RTLD_GLOBAL makes the functions visible to the lookup through RTLD_DEFAULT in resolve().
        if (!::dlopen("libpam.so.0", RTLD_NOW | RTLD_GLOBAL)) {
            const char *error = ::dlerror();
            found.failure = error ? QString::fromLocal8Bit(error) : QStringLiteral("libpam.so.0");
            return found;
        }
        resolve(found.start, "pam_start");
        resolve(found.end, "pam_end");
        resolve(found.authenticate, "pam_authenticate");
        resolve(found.acctMgmt, "pam_acct_mgmt");
        resolve(found.strerror, "pam_strerror");
        if (!found.start || !found.end || !found.authenticate || !found.acctMgmt || !found.strerror)
            found.failure = QStringLiteral("libpam.so.0: a function is missing");
        return found;
    }();
    return loaded;
}

QString pamText(pam_handle_t *handle, int code)
{
    const char *text = pam().strerror(handle, code);
    return text ? QString::fromLocal8Bit(text) : QString();
}

// What one check needs on the worker. The password is wiped as soon as PAM is done with it, and
// in any case when the check is dropped.
struct Check
{
    // Declaring the moves rules out copying, so the password goes along to the worker without a
    // second Check made from the first.
    Check() = default;
    Check(Check &&) = default;
    Check &operator=(Check &&) = default;
    ~Check() { wipe(secret); }

    QByteArray service;
    QByteArray user;
    QByteArray secret;
    QString moduleError; // the last error message a module showed, if any
};

// Also takes a half-filled array: it comes zeroed from calloc(), so entries without an answer are
// null and are skipped.
void dropAnswers(pam_response *answers, int count)
{
    for (int i = 0; i < count; ++i) {
        if (char *text = answers[i].resp) {
            OPENSSL_cleanse(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(answers);
}

// PAM calls this on the worker while runCheck() waits in authenticate. PAM frees the answers
// itself, which is why they come from calloc() and strdup(). For an info text followed by a
// password prompt, the first answer stays null and the second holds the password.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    auto *check = static_cast<Check *>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !responses)
        return PAM_CONV_ERR;
    auto *answers = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message *message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            // The one password the user typed; a stack of several modules may ask for it again.
            answers[i].resp = ::strdup(check->secret.constData());
            if (!answers[i].resp) {
                dropAnswers(answers, count);
                return PAM_BUF_ERR;
            }
            break;
        case PAM_ERROR_MSG:
            // Kept for runCheck(), which prefers it to PAM's general text for the code.
            if (message->msg)
                check->moduleError = QString::fromLocal8Bit(message->msg).trimmed();
            break;
        case PAM_TEXT_INFO:
            break;
        default:
            // A visible question (a user name, a code) is nothing our password prompt can answer.
            dropAnswers(answers, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

int refuse(int, const pam_message **, pam_response **, void *)
{
    return PAM_CONV_ERR;
}

struct Outcome
{
    bool success = false;
    bool wrongPassword = false; // worth another try, unlike a locked or expired account
    QString message;
};

// Blocks until PAM has decided. The check must stay in place throughout, as the conversation holds
// its address.
Outcome runCheck(Check &check)
{
    if (!pam().failure.isEmpty())
        return Outcome{false, false, pam().failure};
    pam_conv conversation{converse, &check};
    pam_handle_t *handle = nullptr;
    int code = pam().start(check.service.constData(), check.user.constData(), &conversation, &handle);
    if (code != PAM_SUCCESS) {
        Outcome outcome{false, false, pamText(handle, code)};
        if (handle)
            pam().end(handle, code);
        return outcome;
    }
    code = pam().authenticate(handle, 0);
    // A right password is not enough, as the account itself may be barred. PAM_ACCT_EXPIRED, for
    // one, leaves wrongPassword false, so no new try is offered.
    if (code == PAM_SUCCESS)
        code = pam().acctMgmt(handle, 0);
    Outcome outcome{code == PAM_SUCCESS, code == PAM_AUTH_ERR, {}};
    // Read before the end call, which invalidates the handle.
    if (!outcome.success)
        outcome.message = check.moduleError.isEmpty() ? pamText(handle, code) : check.moduleError;
    pam().end(handle, code);
    return outcome;
}

} // namespace

PamOwnerAuth::PamOwnerAuth(PasswordPrompt &prompt, Options options, QObject *parent)
    : QObject(parent), m_prompt(prompt), m_options(std::move(options)), m_link(std::make_shared<Link>())
{
    m_link->owner = this;
}

PamOwnerAuth::~PamOwnerAuth()
{
    // Waits for a worker that is just posting. Later workers find null and drop their result, and
    // Qt discards calls already queued for a destroyed object.
    std::lock_guard lock(m_link->mutex);
    m_link->owner = nullptr;
}

QString PamOwnerAuth::serviceName(const SystemPaths &paths)
{
    return QFileInfo::exists(paths.at(QStringLiteral("/etc/pam.d/zelvo"))) ? QStringLiteral("zelvo")
                                                                           : QStringLiteral("login");
}

QString PamOwnerAuth::service() const
{
    return m_options.service.isEmpty() ? serviceName(m_options.paths) : m_options.service;
}

zelvo::Result<void, QString> PamOwnerAuth::canEvaluate()
{
    const QByteArray user = currentUserName();
    if (user.isEmpty())
        return tr("The current user has no account entry.");
    if (!pam().failure.isEmpty())
        return pam().failure;
    // Starting PAM reads the service's stack and loads its modules; a check runs the same way.
    pam_conv conversation{refuse, nullptr};
    pam_handle_t *handle = nullptr;
    const int code =
        pam().start(service().toLocal8Bit().constData(), user.constData(), &conversation, &handle);
    if (code != PAM_SUCCESS) {
        QString failure = pamText(handle, code);
        if (handle)
            pam().end(handle, code);
        return failure;
    }
    pam().end(handle, PAM_SUCCESS);
    return {};
}

void PamOwnerAuth::evaluate(const QString &reason, Reply reply)
{
    // Ids are not reused, so a late answer cannot be taken for that of a newer request.
    const quint64 id = ++m_lastId;
    // A second prompt over the first would leave the user guessing which one asks for what.
    const bool asking = !m_pending.isEmpty();
    // Filed only after the test above, which would otherwise find this very request.
    m_pending.insert(id, Pending{std::move(reply), {}, 0});
    if (asking) {
        finishLater(id, false, tr("Your password is already being asked for."));
        return;
    }
    const QByteArray user = currentUserName();
    if (user.isEmpty()) {
        finishLater(id, false, tr("The current user has no account entry."));
        return;
    }
    QPointer<PamOwnerAuth> self(this);
    m_prompt.ask(reason, QString::fromLocal8Bit(user),
                 [self, id](std::optional<QString> password, PasswordPrompt::Decide decide) {
                     // The prompt may answer after the object or the request is gone; the password
                     // is then wiped unused.
                     if (!self || !self->m_pending.contains(id)) {
                         if (password)
                             wipe(*password);
                         return;
                     }
                     if (!password) {
                         // Marks the request as settled, so that checked() ignores a result still
                         // on its way.
                         self->m_pending[id].decide = nullptr;
                         self->finishLater(id, false, tr("Authentication was cancelled."));
                         return;
                     }
                     // Stored before verify(), which calls checked() directly if no thread can be
                     // started, and checked() ignores a request without it.
                     self->m_pending[id].decide = std::move(decide);
                     self->verify(id, std::move(*password));
                 });
}

void PamOwnerAuth::verify(quint64 id, QString password)
{
    Check check;
    check.service = service().toLocal8Bit();
    check.user = currentUserName();
    check.secret = password.toUtf8();
    wipe(password);

    // Captures the link rather than this, because the detached thread may outlive the object.
    auto work = [link = m_link, id, check = std::move(check)]() mutable {
        const Outcome outcome = runCheck(check);
        wipe(check.secret);
        // Only the result crosses back; the reply itself never leaves the main thread.
        std::lock_guard lock(link->mutex);
        if (PamOwnerAuth *owner = link->owner) {
            QMetaObject::invokeMethod(
                owner,
                [owner, id, outcome] {
                    owner->checked(id, outcome.success, outcome.wrongPassword, outcome.message);
                },
                Qt::QueuedConnection);
        }
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error &error) {
        checked(id, false, false, QString::fromLocal8Bit(error.what()));
    }
}

void PamOwnerAuth::checked(quint64 id, bool success, bool wrongPassword, const QString &message)
{
    const auto found = m_pending.find(id);
    // Cancelled while PAM ran: that answer stands.
    if (found == m_pending.end() || !found->decide)
        return;
    const PasswordPrompt::Decide decide = found->decide;
    // Only wrong passwords count. With a maxTries of 3, the first two failures ask again and the
    // third goes on to end the request. The count lives in the entry, so it adds up over the
    // tries.
    if (!success && wrongPassword && ++found->failures < maxTries) {
        decide(PasswordPrompt::Verdict::tryAgain);
        return;
    }
    found->decide = nullptr;
    decide(PasswordPrompt::Verdict::done);
    finish(id, success, message);
}

// Queued, so that a request settled inside evaluate() does not get its reply from within that
// call.
void PamOwnerAuth::finishLater(quint64 id, bool success, const QString &message)
{
    QMetaObject::invokeMethod(
        this, [this, id, success, message] { finish(id, success, message); }, Qt::QueuedConnection);
}

void PamOwnerAuth::finish(quint64 id, bool success, const QString &message)
{
    // Taken out before the reply runs, so that the reply may call evaluate() again without this
    // request counting as still open. For an id already finished, take() gives an empty entry and
    // nothing is called.
    const Reply reply = m_pending.take(id).reply;
    if (reply)
        reply(success ? zelvo::Result<void, QString>() : zelvo::Result<void, QString>(message));
}
