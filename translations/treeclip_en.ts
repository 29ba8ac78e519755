<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>QFileDialog</name>
    <message>
        <source>Drive</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation>Shortcut</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>使い方: treeclip [Qt のオプション] [フォルダ]</source>
        <translation>Usage: treeclip [Qt options] [FOLDER]</translation>
    </message>
</context>
<context>
    <name>treeclip::app::ResultListModel</name>
    <message>
        <source>フォルダ</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>ファイル</source>
        <translation>File</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
</context>
<context>
    <name>treeclip::app::StyleManager</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>スタイル &apos;%1&apos; が見つかりません</source>
        <translation>Style &apos;%1&apos; not found</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>treeclip::app::TForm1</name>
    <message>
        <source>ファイル検索</source>
        <translation>Find Files</translation>
    </message>
    <message>
        <source>検索停止</source>
        <translation>Stop Search</translation>
    </message>
    <message>
        <source>検索停止中...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>指定フォルダのファイル一覧を作成する</source>
        <translation>List the files of a folder</translation>
    </message>
    <message>
        <source>ファイル名とフォルダ名</source>
        <translation>Folder and file names</translation>
    </message>
    <message>
        <source>フォルダ名とファイル名を1列</source>
        <translation>Folder and file in one column</translation>
    </message>
    <message>
        <source>フォルダ名とファイル名を別々で2列</source>
        <translation>Folder and file in two columns</translation>
    </message>
    <message>
        <source>セパレーター</source>
        <translation>Separator</translation>
    </message>
    <message>
        <source>\のまま</source>
        <translation>Keep \</translation>
    </message>
    <message>
        <source>/に変換</source>
        <translation>Change to /</translation>
    </message>
    <message>
        <source>どのフォルダからクリップボードに入れるか</source>
        <translation>Where the copied paths start</translation>
    </message>
    <message>
        <source>ルートフォルダからフルパス</source>
        <translation>Full path from the root</translation>
    </message>
    <message>
        <source>指定したフォルダから（指定したフォルダを含む）</source>
        <translation>From the chosen folder, with its name</translation>
    </message>
    <message>
        <source>指定したフォルダから（指定したフォルダを含まない）</source>
        <translation>From the chosen folder, without its name</translation>
    </message>
    <message>
        <source>クリップボードにコピー</source>
        <translation>Copy to Clipboard</translation>
    </message>
    <message>
        <source>検索停止中・・・</source>
        <translation>Stopping search...</translation>
    </message>
    <message>
        <source>検索中</source>
        <translation>Searching</translation>
    </message>
    <message>
        <source>スレッド作成エラー: %1</source>
        <translation>Cannot start the search: %1</translation>
    </message>
    <message numerus="yes">
        <source>検索完了：%1ファイル</source>
        <translation>
            <numerusform>Search complete: %1 file</numerusform>
            <numerusform>Search complete: %1 files</numerusform>
        </translation>
    </message>
    <message>
        <source>メモリが不足したため、検索を最後まで行えませんでした</source>
        <translation>The search could not finish: not enough memory</translation>
    </message>
    <message>
        <source>検索を最後まで行えませんでした: %1</source>
        <translation>The search could not finish: %1</translation>
    </message>
    <message>
        <source>クリップボードにコピーしました</source>
        <translation>Copied to the clipboard</translation>
    </message>
    <message>
        <source>クリップボード %1 を開けません</source>
        <translation>Cannot open the clipboard %1</translation>
    </message>
    <message>
        <source>システム リソース不足です</source>
        <translation>Not enough system resources</translation>
    </message>
    <message>
        <source>検索停止</source>
        <comment>status: the search was stopped</comment>
        <translation>Search stopped</translation>
    </message>
    <message>
        <source>%1 はフォルダではありません</source>
        <translation>%1 is not a folder</translation>
    </message>
    <message>
        <source>フォルダ %1 が見つかりません</source>
        <translation>Folder %1 not found</translation>
    </message>
    <message>
        <source>フォルダ %1 を開けません: %2</source>
        <translation>Cannot open folder %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>%1 ファイル</source>
        <translation>
            <numerusform>%1 file</numerusform>
            <numerusform>%1 files</numerusform>
        </translation>
    </message>
    <message>
        <source>コピー</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>フォルダを開く</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>%1 を開けません</source>
        <translation>Cannot open %1</translation>
    </message>
    <message>
        <source>見つかったファイル</source>
        <translation>Files found</translation>
    </message>
    <message>
        <source>検索の進み具合</source>
        <translation>Search progress</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>ファイルに保存...</source>
        <translation>Save...</translation>
    </message>
    <message numerus="yes">
        <source>（読めないフォルダ %1）</source>
        <translation>
            <numerusform> (%1 unreadable folder)</numerusform>
            <numerusform> (%1 unreadable folders)</numerusform>
        </translation>
    </message>
    <message>
        <source>ファイルに保存しました</source>
        <translation>Saved to the file</translation>
    </message>
    <message>
        <source>ファイル %1 に保存できません: %2</source>
        <translation>Cannot save file %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>Shift_JIS で書けないパスが %1 個あります（最初のもの: %2）。UTF-8 で保存してください</source>
        <translation>
            <numerusform>%1 path cannot be written in Shift_JIS (%2). Save as UTF-8 instead</numerusform>
            <numerusform>%1 paths cannot be written in Shift_JIS (the first: %2). Save as UTF-8 instead</numerusform>
        </translation>
    </message>
    <message>
        <source>UTF-8 (*.txt)</source>
        <translation>UTF-8 (*.txt)</translation>
    </message>
    <message>
        <source>UTF-8 BOM 付き (*.txt)</source>
        <translation>UTF-8 with BOM (*.txt)</translation>
    </message>
    <message>
        <source>UTF-16 LE BOM 付き (*.txt)</source>
        <translation>UTF-16 LE with BOM (*.txt)</translation>
    </message>
    <message>
        <source>Shift_JIS (*.txt)</source>
        <translation>Shift_JIS (*.txt)</translation>
    </message>
    <message>
        <source>対象</source>
        <translation>Include</translation>
    </message>
    <message>
        <source>除外</source>
        <translation>Exclude</translation>
    </message>
    <message>
        <source>*.jpg;*.png</source>
        <translation>*.jpg;*.png</translation>
    </message>
    <message>
        <source>.git;node_modules</source>
        <translation>.git;node_modules</translation>
    </message>
    <message>
        <source>数字を数値順に</source>
        <translation>Numbers by value</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>条件が変わりました。もう一度検索してください</source>
        <translation>The choices have changed: search again to apply them</translation>
    </message>
    <message>
        <source>パターン %1 は正しくありません</source>
        <translation>The pattern %1 is not valid</translation>
    </message>
    <message numerus="yes">
        <source>（パターンで除外 %1）</source>
        <translation>
            <numerusform> (%1 file left out by the patterns)</numerusform>
            <numerusform> (%1 files left out by the patterns)</numerusform>
        </translation>
    </message>
</context>
</TS>
