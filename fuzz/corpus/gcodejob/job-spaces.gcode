  

  G0 X1 
	
M5  

