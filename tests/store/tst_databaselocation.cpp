// What a database location is: a folder or a PostgreSQL URI, read from the
// text a workstation stores or a command line gives; every other text is
// refused by name, and a password never shows.

#include "QuorlaTest.h"
#include "TDatabaseLocation.h"

#include <QDir>

class tst_DatabaseLocation : public QObject
{
    Q_OBJECT

private slots:
    // `path`, `stored` and `shown` (Printable, or the refusal) may begin with
    // "CWD", the current folder.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("folder") << "/srv/quorla/" << "folder" << "/srv/quorla/" << "/srv/quorla" << "/srv/quorla/";
        QTest::newRow("folder without slash")
            << "/srv/quorla" << "folder" << "/srv/quorla/" << "/srv/quorla" << "/srv/quorla/";
        QTest::newRow("relative path") << "office/./db//" << "folder" << "CWD/office/db/" << "CWD/office/db"
                                       << "CWD/office/db/";
        QTest::newRow("root folder") << "/" << "folder" << "/" << "/" << "/";
        QTest::newRow("postgres://") << "postgres://dbhost/quorla" << "server" << "postgres://dbhost/quorla"
                                     << "postgres://dbhost/quorla" << "postgres://dbhost/quorla";
        const QString withPasswords =
            QStringLiteral("postgresql://quorla:s3cr@t@dbhost:5433/quorla?sslmode=require&password=other");
        QTest::newRow("postgresql:// with passwords")
            << withPasswords << "server" << withPasswords << withPasswords
            << "postgresql://quorla:***@dbhost:5433/quorla?sslmode=require&password=***";
        QTest::newRow("password name percent-encoded")
            << "postgres://dbhost/quorla?pass%77ord=s3cr" << "server" << "postgres://dbhost/quorla?pass%77ord=s3cr"
            << "postgres://dbhost/quorla?pass%77ord=s3cr" << "postgres://dbhost/quorla?pass%77ord=***";
        QTest::newRow("\"?\" in the password") << "postgres://anna:a?b@dbhost/db" << "server" << "postgres://anna:a?b@dbhost/db"
                                             << "postgres://anna:a?b@dbhost/db" << "postgres://anna:***@dbhost/db";
        QTest::newRow("user without password") << "postgresql://anna@dbhost/quorla" << "server"
                                               << "postgresql://anna@dbhost/quorla" << "postgresql://anna@dbhost/quorla"
                                               << "postgresql://anna@dbhost/quorla";
        QTest::newRow("http:// with password")
            << "http://anna:pw@host/cal" << "refused" << "" << ""
            << "'http://anna:***@host/cal' is neither a database folder nor a postgresql:// URI";
        QTest::newRow("scheme in capitals") << "POSTGRESQL://dbhost/quorla" << "refused" << "" << ""
                                            << "'POSTGRESQL://dbhost/quorla' is neither a database folder nor a "
                                               "postgresql:// URI";
        QTest::newRow("no scheme before ://") << "://host/db" << "refused" << "" << ""
                                              << "'://host/db' is neither a database folder nor a postgresql:// URI";
        QTest::newRow("empty") << "" << "refused" << "" << "" << "no database folder or URI given";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        const auto here = [](QString s) { return s.replace(QLatin1String("CWD"), QDir::currentPath()); };
        const TDatabaseLocation location(text);
        QCOMPARE(QString(location.IsFolder() ? "folder" : location.IsServer() ? "server" : "refused"), kind);
        QCOMPARE(location.IsValid(), kind != "refused");
        QCOMPARE(location.Path(), here(path));
        QCOMPARE(location.StoredText(), here(stored));
        QCOMPARE(location.IsValid() ? location.Printable() : location.Error(), here(shown));
        // What is stored reads back as the same location.
        if (location.IsValid())
            QVERIFY(TDatabaseLocation(location.StoredText()) == location);
    }
};

QUORLA_TEST_CORE_MAIN(tst_DatabaseLocation)
#include "tst_databaselocation.moc"
