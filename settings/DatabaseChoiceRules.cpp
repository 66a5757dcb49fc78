#include "settings/DatabaseChoiceRules.h"

#include "core/Errors.h"
#include "core/SharedRegister.h"

namespace DatabaseChoiceRules {

QString Refusal(const DatabaseLocation &location)
{
    if (!location.shared())
        return QString();
    const QString text = location.connectionText.trimmed();
    if (text.isEmpty())
        return QStringLiteral("请输入数据库服务器的连接文本，例如 service=mervanta 或 host=… dbname=… user=…。");
    return SharedRegister::TextRefusal(text);
}

void Store(const DatabaseLocation &location)
{
    if (const QString refusal = Refusal(location); !refusal.isEmpty())
        throw ::Refusal(refusal, QStringLiteral("失败"));
    DatabaseLocation kept = location;
    kept.connectionText = location.connectionText.trimmed();
    QString error;
    if (!DatabaseLocationStore::store(kept, &error))
        throw ::Refusal(QStringLiteral("无法保存数据库的选择：") + error, QStringLiteral("失败"));
}

QString EffectText()
{
    if (DatabaseLocationStore::overriddenByEnvironment())
        return QStringLiteral("本次运行的数据库由环境变量 %1 指定，这里的选择在不设该变量启动时生效。")
            .arg(QString::fromLatin1(DatabaseLocationStore::EnvironmentVariable));
    return QStringLiteral("更改在下次启动本程序时生效。");
}

QString ChangedText()
{
    QString text = QStringLiteral("数据库的选择已保存，下次启动本程序时生效。");
    if (DatabaseLocationStore::overriddenByEnvironment())
        text += QStringLiteral("\r\n本次运行的数据库由环境变量 %1 指定，启动时设有该变量则仍以它为准。")
                    .arg(QString::fromLatin1(DatabaseLocationStore::EnvironmentVariable));
    return text;
}

} // namespace DatabaseChoiceRules
