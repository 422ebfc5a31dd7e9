' Removes every installed build of the Halvern disclaimer macro, whatever its product code:
' the products are found by the upgrade code, which all builds share. Run elevated:
'   cscript //nologo uninstall-halvern.vbs
Set installer = CreateObject("WindowsInstaller.Installer")
For Each productCode In installer.RelatedProducts("{6E1D3C52-8C1F-4B0B-9E43-2F7A5D0C9A11}")
  CreateObject("WScript.Shell").Run "msiexec /x " & productCode & " /qn /norestart", 0, True
Next
