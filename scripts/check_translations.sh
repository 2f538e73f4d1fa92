#!/usr/bin/env bash
# Fails when a text the windows show is not ready for translation, so that the next text
# added cannot forget it:
#  1. lupdate reads src/app, src/gui and src/core (core marks its sentences with
#     QT_TRANSLATE_NOOP) into a copy of translations/pelmora_de.ts: every text it finds
#     must have a finished German entry;
#  2. in src/app and src/gui, no literal with a letter in it may be handed straight to a
#     call that shows it (setText, setToolTip, label, QMessageBox, Button, …): such a text
#     never reaches lupdate at all.
#
#   bash scripts/check_translations.sh [ROOT]    ROOT: the tree to check (default: this one)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
lupdate=/usr/lib/qt6/bin/lupdate
[ -x "$lupdate" ] || lupdate=$(command -v lupdate)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

folders=()
for f in src/app src/gui src/core; do [ -d "$root/$f" ] && folders+=("$root/$f"); done
cp "$root/translations/pelmora_de.ts" "$work/check_de.ts"
"$lupdate" -silent -I "$root/src" -no-obsolete -locations none "${folders[@]}" -ts "$work/check_de.ts" \
  2> >(grep -v -e 'Qualifying with unknown' -e 'Ignoring definition' >&2)
# Each message that lacks its German text, as "context: source".
unfinished=$(python3 - "$work/check_de.ts" <<'PY'
import sys, xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter('context'):
    name = context.findtext('name')
    for message in context.iter('message'):
        t = message.find('translation')
        if t is not None and t.get('type') == 'unfinished':
            print('%s: %s' % (name, message.findtext('source')))
PY
)
if [ -n "$unfinished" ]; then
  echo "Texts without a German translation in translations/pelmora_de.ts (run lupdate, then translate them):"
  echo "$unfinished" | sed 's/^/  /'
  status=1
fi

calls='setText|setToolTip|setPlaceholderText|setWindowTitle|setSuffix|setPrefix|addItems?|setStatusTip|setWhatsThis|setAccessibleDescription|label|settings_label|elided_label|info_box|Button|QLabel|QMessageBox(::\w+)?|show_message|message|warn_?|ask|confirm_discard\w*|statusChanged|set_message'
literal='(QStringLiteral\(|QString\(|QLatin1String\(|QString::fromUtf8\()?"[^"]*[A-Za-z][^"]*"'
bare=$(grep -rnP --include='*.cpp' --include='*.h' "\b($calls)\(\s*(\{\s*)?(\w+::\w+,\s*)?$literal" \
  "$root/src/app" "$root/src/gui" 2>/dev/null | grep -vP '\("Pelmora"\)|QStringLiteral\("Pelmora"\)' || true)
if [ -n "$bare" ]; then
  echo "Texts shown without Tr::tr (wrap them, or mark a table's texts with QT_TRANSLATE_NOOP):"
  echo "$bare" | sed "s|^$root/|  |"
  status=1
fi
[ $status -eq 0 ] && echo "translations: every text marked and translated into German"
exit $status
