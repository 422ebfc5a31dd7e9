# Sourced by the installer tests: the component's registry keys, and their listing and
# absence checks over the registry views in ${views[@]} ("" for the prefix's own view,
# 32 and 64 for both views of 64-bit Windows).
clsid='{9036D9A6-F45D-4E6A-B4D8-BB7FA4403136}'
libid='{3CE46CA3-6077-49CF-AAAA-BF49D82CB974}'
keys=(
  'HKCR\Brevan.DisclaimerMacro'
  'HKCR\Brevan.DisclaimerMacro.1'
  "HKCR\\CLSID\\$clsid"
  'HKCR\AppID\{EB3C8D83-F3CB-4879-9405-03336190A36C}'
  'HKCR\AppID\Halvern.DLL'
  "HKCR\\TypeLib\\$libid"
  'HKCR\Interface\{32240F5D-8770-4A95-A086-A68EE239E93E}'
)

fail() { echo "FAIL: $*" >&2; exit 1; }

# Every key with its values, sorted, view by view.
dump() {
  local k view
  for view in "${views[@]}"; do
    for k in "${keys[@]}"; do
      echo "== $k${view:+ /reg:$view}"
      wine reg query "$k" /s ${view:+"/reg:$view"} 2>/dev/null | tr -d '\r' | grep -v '^$' | sort || true
    done
  done
}

# Fails, with the label, when any of the keys is there in any of the views.
absent() {
  local k view left=""
  for view in "${views[@]}"; do
    for k in "${keys[@]}"; do
      wine reg query "$k" ${view:+"/reg:$view"} >/dev/null 2>&1 && left="$left $k${view:+(/reg:$view)}"
    done
  done
  [ -z "$left" ] || fail "${1:+$1: }keys left:$left"
}
