// Reads, writes or removes one item of the desktop's secret store through the credential store
// that Quillfen uses, in a process of its own:
//   keychain_tool read SERVICE ACCOUNT          prints the stored bytes as they are; exit 1 if
//                                               there is no item, 3 if the keyring is locked,
//                                               4 if it could not be reached
//   keychain_tool write SERVICE ACCOUNT VALUE   stores VALUE's bytes; exit 1 if refused
//   keychain_tool remove SERVICE ACCOUNT
#include "platform/freedesktop/KeychainCredentialStore.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        fprintf(stderr, "usage: keychain_tool read|write|remove SERVICE ACCOUNT [VALUE]\n");
        return 2;
    }
    const QString command = args.at(1);
    KeychainCredentialStore store;
    if (command == QLatin1String("read")) {
        const CredentialStore::ReadResult result = store.read(args.at(2), args.at(3));
        if (!result.data) {
            switch (result.failure) {
            case CredentialStore::ReadFailure::NoItem:
                return 1;
            case CredentialStore::ReadFailure::Locked:
                return 3;
            case CredentialStore::ReadFailure::Unreachable:
                return 4;
            }
        }
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return 2;
        out.write(*result.data);
        return 0;
    }
    if (command == QLatin1String("write") && argc >= 5)
        return store.writeData(args.at(2), args.at(3), QByteArray(argv[4])) ? 0 : 1;
    if (command == QLatin1String("remove"))
        return store.removeData(args.at(2), args.at(3)) ? 0 : 1;
    fprintf(stderr, "unknown command\n");
    return 2;
}
